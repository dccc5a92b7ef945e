// Semantic versions: what parses, and the two orderings the updater uses.
#include "platform/updater/version.h"

#include <gtest/gtest.h>

namespace pellix::updater {
namespace {

// Parses a version that the test takes to be valid. A bad one is recorded as a failure and
// replaced by a default Version, because ASSERT cannot be used in a function that returns a value.
// The error() in the message is evaluated only when the check fails, so it is not called on a good
// result.
Version v(std::string_view text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
  return parsed.value_or(Version{});
}

TEST(Version, ParsesSemanticVersionsOnly) {
  // The last entry is 2^64 - 1, the largest number a 64-bit field can hold.
  const char* valid[] = {"0.1.0",
                         "1.2.3",
                         "10.20.30",
                         "1.0.0-alpha",
                         "1.0.0-alpha.1",
                         "1.0.0-0.3.7",
                         "1.0.0-x.7.z.92",
                         "1.0.0-x-y-z.--",
                         "1.0.0+20130313144700",
                         "1.0.0-beta+exp.sha.5114f85",
                         "1.0.0+001",
                         "18446744073709551615.0.0"};
  for (const char* text : valid) {
    auto parsed = parse_version(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
    // The text must come back unchanged, including leading zeros in build metadata such as "+001".
    EXPECT_EQ(parsed->to_string(), text);
  }
  // A leading zero is refused in the core numbers and in numeric pre-release parts, though build
  // metadata may have one. Spaces and a leading "v" are not removed here, and the last entry is
  // 2^64, one too many for 64 bits.
  const char* invalid[] = {
      "",          "1",         "1.2",    "1.2.3.4", "01.2.3",     "1.02.3",
      "1.2.03",    "v1.2.3",    "1.2.3-", "1.2.3+",  "1.2.3-a..b", "1.2.3-01",
      "1.2.3-a_b", "1.2.3+a+b", " 1.2.3", "1.2.3 ",  "1.2.-3",     "18446744073709551616.0.0"};
  for (const char* text : invalid) {
    EXPECT_FALSE(parse_version(text).has_value()) << text;
  }
  EXPECT_EQ(parse_version("1.2").error(),
            "invalid semantic version `1.2`: expected patch version number after `.`");
  EXPECT_EQ(parse_version("1.2.3-01").error(),
            "invalid semantic version `1.2.3-01`: invalid leading zero in pre-release identifier");
}

TEST(Version, StripsEveryLeadingV) {
  EXPECT_EQ(strip_leading_v("v1.2.0"), "1.2.0");
  EXPECT_EQ(strip_leading_v("vv1.2.0"), "1.2.0");
  EXPECT_EQ(strip_leading_v("1.2.0"), "1.2.0");
  // Only the lower-case letter is stripped.
  EXPECT_EQ(strip_leading_v("V1.2.0"), "V1.2.0");
}

TEST(Version, OrdersByPrecedenceThenBuildMetadata) {
  // Each is below the next: the semver.org example chain, then build
  // metadata as the last word.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.0+1",
                             "1.0.0+2",     "1.0.0+10",      "1.0.0+10.1",
                             "1.0.0+a",     "1.0.1",         "1.1.0",
                             "2.0.0",       "10.0.0"};
  // Compares neighbours only: 17 versions give 16 pairs. Among them beta.2 stands below beta.11
  // and +2 below +10, which a plain text comparison would turn round.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const Version low = v(ascending[i]);
    const Version high = v(ascending[i + 1]);
    EXPECT_LT(compare_with_build(low, high), 0) << ascending[i] << " < " << ascending[i + 1];
    // The reverse is checked too, so a comparison that always answers "less" cannot pass.
    EXPECT_GT(compare_with_build(high, low), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // Precedence ignores build metadata altogether; only compare_with_build looks at it.
  EXPECT_EQ(compare_precedence(v("1.0.0+1"), v("1.0.0+2")), 0);
  EXPECT_EQ(compare_precedence(v("1.0.0-rc.1+x"), v("1.0.0-rc.1")), 0);
  EXPECT_EQ(compare_with_build(v("1.0.0+001"), v("1.0.0+001")), 0);
  // Equal as numbers but different as text, so the two must not count as the same version.
  EXPECT_NE(compare_with_build(v("1.0.0+001"), v("1.0.0+1")), 0);
}

TEST(Version, OffersNewerOnlyUnlessDowngradesAreAllowed) {
  struct Case {
    const char* current;
    const char* offered;
    // The expected answers with downgrades refused and with downgrades allowed.
    bool newer_only;
    bool allowed;
  };
  // Build metadata counts: 1.2.0+2 is newer than 1.2.0. Allowing downgrades offers any version
  // that differs, but never the installed one again.
  const Case cases[] = {
      {"0.1.0", "0.2.0", true, true},      {"0.2.0", "0.1.0", false, true},
      {"1.2.0", "1.2.0", false, false},    {"1.2.0", "1.2.0-rc.1", false, true},
      {"1.2.0-rc.1", "1.2.0", true, true}, {"1.2.0", "1.2.0+2", true, true},
      {"1.2.0+2", "1.2.0", false, true},   {"1.2.0+2", "1.2.0+2", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_offer(v(c.current), v(c.offered), Downgrades::kRefuse), c.newer_only)
        << c.current << " -> " << c.offered;
    EXPECT_EQ(should_offer(v(c.current), v(c.offered), Downgrades::kAllow), c.allowed)
        << c.current << " -> " << c.offered;
  }
}

}  // namespace
}  // namespace pellix::updater
