// What the downloads list says of a running download.
#include "platform/browser/download_progress.h"

#include <gtest/gtest.h>

namespace pellix::browser {
namespace {

// Checks the figures and texts shown for a running download. Sizes, durations and a measured rate
// are tested singly and then joined into one status line, where an unknown length or rate leaves
// out the parts that depend on it. The rate comes from samples of time and total bytes, given in
// order of time.
TEST(DownloadProgress, SizesAndDurationsReadAsTheDesktopShowsThem) {
  struct SizeCase {
    std::uint64_t bytes;
    const char* text;
  };
  // Units step by 1000, and rounding can move a value to the next one: 999960 bytes would read
  // 1000.0 kB and so becomes 1.0 MB.
  for (const SizeCase& c :
       {SizeCase{0, "0 bytes"}, SizeCase{1, "1 byte"}, SizeCase{999, "999 bytes"},
        SizeCase{1000, "1.0 kB"}, SizeCase{1500, "1.5 kB"}, SizeCase{999960, "1.0 MB"},
        SizeCase{40000000, "40.0 MB"}, SizeCase{3200000000ULL, "3.2 GB"}}) {
    EXPECT_EQ(size_text(c.bytes), c.text) << c.bytes;
  }
  struct DurationCase {
    double seconds;
    const char* text;
  };
  // Durations round up: 34.2 gives 35 s, and 59.5 gives 60 and so 1 min.
  for (const DurationCase& c :
       {DurationCase{0.2, "less than a second"}, DurationCase{1.0, "1 s"},
        DurationCase{34.2, "35 s"}, DurationCase{59.5, "1 min"}, DurationCase{150, "3 min"},
        DurationCase{3600, "1 h"}, DurationCase{3900, "1 h 5 min"},
        DurationCase{-1, "less than a second"}}) {
    EXPECT_EQ(duration_text(c.seconds), c.text) << c.seconds;
  }
}

TEST(DownloadProgress, StatusLineWithAndWithoutLengthAndRate) {
  struct Case {
    std::uint64_t received;
    std::uint64_t expected;
    std::optional<double> rate;
    const char* text;
  };
  // 36.8 MB left at 1.1 MB/s is 33.45 s, shown as 34 s. An expected size of zero means the length
  // is unknown, and a rate of zero gives no time left.
  for (const Case& c : {
           Case{3200000, 40000000, std::nullopt, "3.2 MB of 40.0 MB"},
           Case{3200000, 40000000, 1100000.0, "3.2 MB of 40.0 MB \u2014 1.1 MB/s, 34 s left"},
           Case{3200000, 0, 1100000.0, "3.2 MB \u2014 1.1 MB/s"},
           Case{3200000, 40000000, 0.0, "3.2 MB of 40.0 MB \u2014 0 bytes/s"},
       }) {
    EXPECT_EQ(running_status_text(c.received, c.expected, c.rate), c.text);
  }
  EXPECT_EQ(fraction_done(5, 0), std::nullopt);
  EXPECT_DOUBLE_EQ(*fraction_done(5, 20), 0.25);
  EXPECT_DOUBLE_EQ(*fraction_done(50, 20), 1.0) << "a server that sends more than it said";
}

TEST(DownloadProgress, RateFollowsTheLastSecondsNotTheWholeTransfer) {
  TransferRate rate;
  EXPECT_EQ(rate.bytes_per_second(), std::nullopt);
  rate.sample(0.0, 0);
  rate.sample(0.2, 100);
  EXPECT_EQ(rate.bytes_per_second(), std::nullopt) << "too short to tell";
  // 1000 bytes/s for ten seconds, then 100 bytes/s.
  for (int t = 1; t <= 10; ++t) {
    rate.sample(t, static_cast<std::uint64_t>(t) * 1000);
  }
  EXPECT_NEAR(*rate.bytes_per_second(), 1000.0, 1.0);
  // By second 20 the total is 11000 bytes, an average of 550 a second. Only a window inside the
  // last ten seconds gives 100.
  for (int t = 11; t <= 20; ++t) {
    rate.sample(t, 10000 + static_cast<std::uint64_t>(t - 10) * 100);
  }
  EXPECT_NEAR(*rate.bytes_per_second(), 100.0, 1.0);
}

TEST(DownloadProgress, RateIsKnownSoonWhenDataComesInSmallPieces) {
  // A piece every millisecond, 1000 bytes a second.
  TransferRate rate;
  // These are 1001 samples in one second. Keeping just a few of the latest would span only
  // milliseconds, too short to give a rate.
  for (int ms = 0; ms <= 1000; ++ms) {
    rate.sample(ms / 1000.0, static_cast<std::uint64_t>(ms));
  }
  ASSERT_TRUE(rate.bytes_per_second().has_value());
  EXPECT_NEAR(*rate.bytes_per_second(), 1000.0, 1.0);
}

}  // namespace
}  // namespace pellix::browser
