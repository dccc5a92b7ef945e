#include "platform/browser/download_progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pellix::browser {

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1000) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  }
  static constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Rounded as printed, so that 999.96 kB reads "1.0 MB", not "1000.0 kB".
  while (std::round(value * 10.0) >= 10000.0 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

std::string duration_text(double seconds) {
  if (!(seconds >= 1.0)) {
    return "less than a second";
  }
  const auto whole = static_cast<std::uint64_t>(std::ceil(seconds));
  if (whole < 60) {
    return std::to_string(whole) + " s";
  }
  const std::uint64_t minutes = (whole + 30) / 60;
  if (minutes < 60) {
    return std::to_string(minutes) + " min";
  }
  const std::uint64_t hours = minutes / 60;
  const std::uint64_t rest = minutes % 60;
  std::string text = std::to_string(hours) + " h";
  if (rest != 0) {
    text += ' ';
    text += std::to_string(rest);
    text += " min";
  }
  return text;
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
  std::string text = size_text(received);
  if (expected != 0) {
    text += " of ";
    text += size_text(expected);
  }
  if (!rate) {
    return text;
  }
  text += " \u2014 ";
  text += size_text(static_cast<std::uint64_t>(*rate));
  text += "/s";
  if (expected > received && *rate > 0.0) {
    text += ", ";
    text += duration_text(static_cast<double>(expected - received) / *rate);
    text += " left";
  }
  return text;
}

}  // namespace pellix::browser
