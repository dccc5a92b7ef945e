/*
 * Decides whether a notification may go out, by the times of those sent within the last second,
 * and cuts its text to a byte limit.
 */
#include "platform/browser/notification_limit.h"

#include <algorithm>

#include "platform/text/utf8.h"

namespace pellix::browser {

bool NotificationLimit::allow(Clock::time_point now) {
  // Times are appended in call order, so the front is the oldest as long as `now` never goes back.
  // After sends at 0, 0.2 and 0.4 s, one at 0.9 s is refused and one at 1.0 s passes.
  while (!m_sent.empty() && now - m_sent.front() >= std::chrono::seconds(1)) {
    m_sent.pop_front();
  }
  if (m_sent.size() >= kPerSecond) {
    return false;
  }
  m_sent.push_back(now);
  return true;
}

std::string notification_text(std::string_view text, std::size_t max_bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  // Whole characters only, and never more of the page's text than could be
  // shown.
  std::string out;
  std::size_t fits = 0;  // the length up to the last character that leaves room for "…"
  // The min keeps the unsigned subtraction from wrapping when max_bytes is under 3.
  const std::size_t room = max_bytes - std::min(max_bytes, kEllipsis.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t consumed = 0;
    const std::size_t length = text::utf8_sequence(text, i, consumed);
    std::string_view piece = length == 0 ? kReplacement : text.substr(i, length);
    if (length == 1) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
        piece = " ";
      }
    }
    if (out.size() + piece.size() > max_bytes) {
      // For twelve ASCII letters and a limit of 10, the eleventh overflows: the text goes back to
      // 7 bytes and the ellipsis makes 10.
      out.resize(fits);
      if (out.size() + kEllipsis.size() <= max_bytes) {
        out += kEllipsis;
      }
      return out;
    }
    out += piece;
    if (out.size() <= room) {
      fits = out.size();
    }
    i += consumed;
  }
  return out;
}

}  // namespace pellix::browser
