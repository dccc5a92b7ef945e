// How many notifications a window's pages may put on the desktop: a few in
// any one second, the rest dropped, so that a page cannot flood the
// desktop's notification list. Their texts are cut to a length a
// notification can show.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace pellix::browser {

class NotificationLimit {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kPerSecond = 3;

  // Whether a notification the page shows at `now` goes out; one that goes
  // out counts against the second that follows it.
  bool allow(Clock::time_point now);

 private:
  std::deque<Clock::time_point> m_sent;
};

inline constexpr std::size_t kMaxNotificationTitleBytes = 200;
inline constexpr std::size_t kMaxNotificationBodyBytes = 1000;

// The text cut to at most `max_bytes` bytes of UTF-8 at a character
// boundary, with "…" in place of what was cut; ill-formed UTF-8 becomes
// U+FFFD first. Control characters but line feeds and tabs become spaces.
std::string notification_text(std::string_view text, std::size_t max_bytes);

}  // namespace pellix::browser
