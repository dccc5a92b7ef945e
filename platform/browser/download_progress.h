// How a running download is told to the person: a smoothed transfer rate,
// and the status line of the downloads list ("3.2 MB of 40.0 MB — 1.1 MB/s,
// 34 s left").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellix::browser {

// Sizes as the desktop shows them: decimal units, one decimal from kB up
// ("512 bytes", "1.5 kB", "40.0 MB").
std::string size_text(std::uint64_t bytes);

// "5 s", "3 min", "1 h 5 min"; "less than a second" below one.
std::string duration_text(double seconds);

// The transfer rate over the last few seconds. Samples are the total bytes
// received at a time in seconds (of any steady clock).
class TransferRate {
 public:
  // How long a span of samples the rate is measured over.
  static constexpr double kWindow = 3.0;
  // Samples closer together than this are not kept.
  static constexpr double kMinStep = 0.2;

  void sample(double seconds, std::uint64_t total_bytes);
  // Bytes per second, once at least half a second of transfer was seen.
  std::optional<double> bytes_per_second() const;

 private:
  struct Sample {
    double seconds;
    std::uint64_t bytes;
  };
  Sample m_samples[16]{};
  int m_count = 0;
  int m_next = 0;
};

// The status line of a running download. `expected` is 0 when the length is
// unknown; `rate` is missing at the very start.
std::string running_status_text(std::uint64_t received, std::uint64_t expected,
                                std::optional<double> rate);

// Fraction done, or nothing for an unknown length.
std::optional<double> fraction_done(std::uint64_t received, std::uint64_t expected);

}  // namespace pellix::browser
