// The release manifest in both forms, and choosing a download by platform.
#include "platform/updater/manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace pellix::updater {
namespace {

using nlohmann::json;

// The presence of "platforms" decides the form. The outer "url" in the first manifest is not even
// a valid URL, so reading it would fail instead of passing unnoticed. A leading "v" is dropped
// from the version.
TEST(Manifest, ReadsBothForms) {
  auto per_platform = read_manifest(json::parse(R"({
    "version": "v1.2.0", "notes": "Faster invoices", "pub_date": "2026-11-30T08:15:00.5+01:00",
    "url": "ignored", "platforms": {
      "linux-x86_64": {"url": "https://dl.example/p.deb", "signature": "c2ln"},
      "windows-x86_64-msi": {"url": "https://dl.example/p.msi", "signature": "bXNp"}}})"));
  ASSERT_TRUE(per_platform.has_value()) << per_platform.error();
  EXPECT_EQ(per_platform->version.to_string(), "1.2.0");
  EXPECT_EQ(per_platform->notes, "Faster invoices");
  ASSERT_TRUE(per_platform->platforms.has_value());
  EXPECT_EQ(per_platform->platforms->size(), 2u);
  EXPECT_FALSE(per_platform->flat.has_value());

  // The flat form has one download for all platforms. "name" is accepted in place of "version",
  // more than one leading "v" is dropped, and a plain http address is no error at this stage.
  auto flat = read_manifest(json::parse(
      R"({"name": "vv2.0.0-rc.1", "url": "http://dl.example/p.deb", "signature": "c2ln"})"));
  ASSERT_TRUE(flat.has_value()) << flat.error();
  EXPECT_EQ(flat->version.to_string(), "2.0.0-rc.1");
  ASSERT_TRUE(flat->flat.has_value());
  EXPECT_EQ(flat->flat->url, "http://dl.example/p.deb");
  EXPECT_EQ(flat->flat->signature, "c2ln");
}

// Compares whole error texts, so a change of wording in the reader fails here.
TEST(Manifest, RefusesWithItsTexts) {
  struct Case {
    const char* body;
    const char* error;
  };
  // With both url and signature missing, the url is reported, which fixes the order of the checks.
  // The same gap reads differently in the two forms: "field was not set" in the flat one and
  // "missing field" below platforms. An empty array for platforms is a type error and does not
  // fall back to the flat form. November has 30 days, so its 31st is out of range.
  const Case cases[] = {
      {R"({"url": "https://dl.example/p", "signature": "s"})", "missing field `version`"},
      {R"({"version": 1, "url": "https://dl.example/p", "signature": "s"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"version": "1.2", "url": "https://dl.example/p", "signature": "s"})",
       "invalid semantic version `1.2`: expected patch version number after `.`"},
      {R"({"version": "1.2.0"})", "the `url` field was not set on the updater response"},
      {R"({"version": "1.2.0", "signature": "s"})",
       "the `url` field was not set on the updater response"},
      {R"({"version": "1.2.0", "url": "https://dl.example/p"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "1.2.0", "url": "no url", "signature": "s"})", "relative URL without a base"},
      {R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"url": "https://dl.example/p"}}})",
       "missing field `signature`"},
      {R"({"version": "1.2.0", "platforms": {"linux-x86_64": {"signature": "s"}}})",
       "missing field `url`"},
      {R"({"version": "1.2.0", "platforms": []})", "invalid type: sequence, expected a map"},
      {R"({"version": "1.2.0", "pub_date": "2026-11-31T00:00:00Z", "url": "https://d.example/",
           "signature": "s"})",
       "invalid value for `pub_date`: input is out of range"},
      {R"({"version": "1.2.0", "pub_date": "yesterday", "url": "https://d.example/",
           "signature": "s"})",
       "invalid value for `pub_date`: premature end of input"},
      {R"([1])", "invalid type: sequence, expected struct RemoteRelease"},
  };
  for (const auto& c : cases) {
    // Each body must be well-formed JSON, since json::parse throws otherwise; the errors tested
    // come from read_manifest alone.
    auto manifest = read_manifest(json::parse(c.body));
    ASSERT_FALSE(manifest.has_value()) << c.body;
    EXPECT_EQ(manifest.error(), c.error) << c.body;
  }
}

TEST(Manifest, ChecksPublicationDatesAsRfc3339) {
  // The separator may be "T", "t" or a space, and "z" may be lower case. 2024 is a leap year, the
  // fraction may have nine digits, and second 60 is allowed for a leap second.
  const char* valid[] = {"2026-12-19T03:21:36Z",
                         "2026-12-19t03:21:36z",
                         "2026-12-19 03:21:36Z",
                         "2024-02-29T00:00:00Z",
                         "2026-12-19T03:21:36.123456789-05:30",
                         "2026-12-31T23:59:60Z"};
  for (const char* text : valid) {
    EXPECT_TRUE(check_rfc3339(text).has_value()) << text;
  }
  // A date needs a time and an offset, and the offset needs its colon. 2025 has no 29 February,
  // hour 24 does not exist, a point must be followed by digits, and nothing may follow the offset.
  const char* invalid[] = {"2026-12-19",
                           "2026-12-19T03:21:36",
                           "2025-02-29T00:00:00Z",
                           "2026-13-01T00:00:00Z",
                           "2026-12-19T24:00:00Z",
                           "2026-12-19T03:21:36+0100",
                           "2026-12-19T03:21:36.Z",
                           "2026-12-19T03:21:36Zjunk",
                           "2026/12/19T03:21:36Z"};
  for (const char* text : invalid) {
    EXPECT_FALSE(check_rfc3339(text).has_value()) << text;
  }
}

// Keys are listed from the most specific to the plain one, and select_download takes the first
// that the manifest has.
TEST(Manifest, PlatformKeysAndFallback) {
  EXPECT_EQ(platform_keys("linux", "x86_64", "deb"),
            (std::vector<std::string>{"linux-x86_64-deb", "linux-x86_64"}));
  // An empty installer kind gives the plain key only, with no dash left at its end.
  EXPECT_EQ(platform_keys("linux", "aarch64", ""), (std::vector<std::string>{"linux-aarch64"}));
  EXPECT_EQ(platform_keys("windows", "x86_64", "msi"),
            (std::vector<std::string>{"windows-x86_64-msi", "windows-x86_64"}));

  // Each system has just one of its two possible keys here: Windows the plain one, Linux the one
  // for Debian packages. This way both a direct hit and a fallback can be seen.
  auto manifest = read_manifest(json::parse(R"({"version": "1.2.0", "platforms": {
      "windows-x86_64": {"url": "https://dl.example/any.exe", "signature": "YW55"},
      "linux-x86_64-deb": {"url": "https://dl.example/p.deb", "signature": "ZGVi"}}})"));
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  // The installer-specific key first, then the plain one.
  EXPECT_EQ(select_download(*manifest, platform_keys("linux", "x86_64", "deb"))->url,
            "https://dl.example/p.deb");
  // There is no "windows-x86_64-msi" entry, so the second key supplies the download.
  EXPECT_EQ(select_download(*manifest, platform_keys("windows", "x86_64", "msi"))->url,
            "https://dl.example/any.exe");
  // The fallback goes one way only. A build without an installer kind asks for "linux-x86_64" and
  // is not given the Debian entry, though that one exists.
  EXPECT_EQ(select_download(*manifest, platform_keys("linux", "x86_64", "")).error(),
            "None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
            "`platforms` object");
  // The error lists the keys in the order they were tried, so it shows which entries the manifest
  // would have needed.
  EXPECT_EQ(select_download(*manifest, platform_keys("linux", "aarch64", "deb")).error(),
            "None of the fallback platforms `[\"linux-aarch64-deb\", \"linux-aarch64\"]` were "
            "found in the response `platforms` object");

  auto flat = read_manifest(
      json::parse(R"({"version": "1.2.0", "url": "https://dl.example/f", "signature": "Zg=="})"));
  ASSERT_TRUE(flat.has_value());
  // A flat manifest has no keys to match, so its one download is returned even for a platform
  // named nowhere in it.
  EXPECT_EQ(select_download(*flat, platform_keys("linux", "riscv64", ""))->url,
            "https://dl.example/f");
}

}  // namespace
}  // namespace pellix::updater
