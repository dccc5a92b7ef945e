#include "platform/browser/download_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/text/i18n.h"

namespace pellix::browser {

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) {
    return text::fill(n_("{0} byte", "{0} bytes", static_cast<unsigned long>(bytes)),
                      {std::to_string(bytes)});
  }
  // TRANSLATORS: units of size, as in "1.5 MB".
  static constexpr const char* kUnits[] = {N_("kB"), N_("MB"), N_("GB"), N_("TB"), N_("PB")};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Rounded as printed, so that 999.96 kB reads "1.0 MB", not "1000.0 kB".
  while (std::round(value * 10.0) >= 10000.0 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%.1f", value);
  return std::string(number) + " " + _(kUnits[unit]);
}

std::string duration_text(double seconds) {
  if (!(seconds >= 1.0)) {
    return _("less than a second");
  }
  const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
  if (whole < 60) {
    return text::fill(_("{0} s"), {std::to_string(whole)});
  }
  const std::uint64_t minutes = (whole + 30) / 60;
  if (minutes < 60) {
    return text::fill(_("{0} min"), {std::to_string(minutes)});
  }
  const std::uint64_t hours = minutes / 60;
  const std::uint64_t rest = minutes % 60;
  if (rest != 0) {
    return text::fill(_("{0} h {1} min"), {std::to_string(hours), std::to_string(rest)});
  }
  return text::fill(_("{0} h"), {std::to_string(hours)});
}

void TransferRate::sample(double seconds, std::uint64_t total_bytes) {
  const int size = static_cast<int>(std::size(m_samples));
  // Data arrives in many small pieces a second; samples closer together
  // than this would fill the ring with a fraction of a second.
  if (m_count > 0 && seconds - m_samples[(m_next - 1 + size) % size].seconds < kMinStep) {
    return;
  }
  m_samples[m_next] = Sample{seconds, total_bytes};
  m_next = (m_next + 1) % static_cast<int>(std::size(m_samples));
  m_count = std::min(m_count + 1, static_cast<int>(std::size(m_samples)));
}

std::optional<double> TransferRate::bytes_per_second() const {
  if (m_count < 2) {
    return std::nullopt;
  }
  const int size = static_cast<int>(std::size(m_samples));
  const Sample& newest = m_samples[(m_next - 1 + size) % size];
  // The oldest sample still inside the window, else the oldest kept.
  const Sample* oldest = nullptr;
  for (int i = m_count; i >= 2; --i) {
    const Sample& candidate = m_samples[(m_next - i + size) % size];
    if (newest.seconds - candidate.seconds <= kWindow) {
      oldest = &candidate;
      break;
    }
  }
  if (oldest == nullptr) {
    oldest = &m_samples[(m_next - 2 + size) % size];
  }
  const double span = newest.seconds - oldest->seconds;
  if (span < 0.5 || newest.bytes < oldest->bytes) {
    return std::nullopt;
  }
  return static_cast<double>(newest.bytes - oldest->bytes) / span;
}

std::optional<double> fraction_done(std::uint64_t received, std::uint64_t expected) {
  if (expected == 0) {
    return std::nullopt;
  }
  return std::min(1.0, static_cast<double>(received) / static_cast<double>(expected));
}

std::string running_status_text(std::uint64_t received, std::uint64_t expected,
                                std::optional<double> rate) {
  // TRANSLATORS: the size received so far of the whole, "1.5 MB of 3.0 MB".
  std::string text = expected != 0
                         ? text::fill(_("{0} of {1}"), {size_text(received), size_text(expected)})
                         : size_text(received);
  if (!rate) {
    return text;
  }
  const std::string speed = size_text(static_cast<std::uint64_t>(*rate));
  if (expected > received && *rate > 0.0) {
    // TRANSLATORS: "1.5 MB of 3.0 MB — 500.0 kB/s, 3 s left".
    return text::fill(
        _("{0} — {1}/s, {2} left"),
        {text, speed, duration_text(static_cast<double>(expected - received) / *rate)});
  }
  return text::fill(_("{0} — {1}/s"), {text, speed});
}

}  // namespace pellix::browser
