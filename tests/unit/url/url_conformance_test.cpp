// Runs every entry of the web-platform-tests URL data through the parser,
// one reported test per entry, plus our own cases in the same format.
//
// The data folder is compiled in as PELLIX_CONFORMANCE_DIR and may be
// overridden with the environment variable of the same name.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/url/host.h"
#include "platform/url/url.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

fs::path conformance_dir() {
  if (const char* env = std::getenv("PELLIX_CONFORMANCE_DIR"); env && *env) {
    return env;
  }
  return PELLIX_CONFORMANCE_DIR;
}

std::optional<json> load_json(const fs::path& path) {
  std::ifstream in(path);
  if (!in) {
    return std::nullopt;
  }
  return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// Entries that cannot apply to this parser, keyed by input and base, with the
// reason. Such entries are still reported, as skipped with that reason.
using NotApplicable = std::unordered_map<std::string, std::string>;

std::string case_key(const std::string& file, const std::string& input, const json& base) {
  return file + "\n" + input + "\n" +
         (base.is_string() ? base.get<std::string>() : std::string("<null>"));
}

// The reason an entry does not apply, or nullptr.
const std::string* not_applicable_reason(const std::string& file, const std::string& input,
                                         const json& base);

const NotApplicable& not_applicable() {
  static const NotApplicable table = [] {
    NotApplicable out;
    const auto data = load_json(fs::path(PELLIX_URL_TEST_DATA_DIR) / "not_applicable.json");
    if (!data) {
      return out;
    }
    for (const auto& entry : *data) {
      if (!entry.is_object()) {
        continue;
      }
      out[case_key(entry.value("file", std::string("urltestdata.json")),
                   entry.at("input").get<std::string>(), entry.value("base", json(nullptr)))] =
          entry.at("reason").get<std::string>();
    }
    return out;
  }();
  return table;
}

const std::string* not_applicable_reason(const std::string& file, const std::string& input,
                                         const json& base) {
  const auto it = not_applicable().find(case_key(file, input, base));
  return it == not_applicable().end() ? nullptr : &it->second;
}

struct UrlCase {
  std::string source;  // which file, for the report
  std::size_t index;   // position in that file
  json entry;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << c.source << " " << c.entry.dump();
}

std::vector<UrlCase> load_url_cases(const fs::path& path, const std::string& source) {
  std::vector<UrlCase> cases;
  const auto data = load_json(path);
  if (!data || !data->is_array()) {
    return cases;
  }
  for (std::size_t i = 0; i < data->size(); ++i) {
    // Plain strings in the file are comments.
    if ((*data)[i].is_object()) {
      cases.push_back({source, i, (*data)[i]});
    }
  }
  return cases;
}

// A readable test name: the source, the entry's position and the start of
// its input with everything but letters and digits turned into "_".
std::string case_name(const std::string& source, std::size_t index, const std::string& input) {
  std::string name = source + "_" + std::to_string(index) + "_";
  std::size_t taken = 0;
  for (char c : input) {
    if (taken == 40) {
      break;
    }
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    name += alnum ? c : '_';
    ++taken;
  }
  return name;
}

class UrlDataTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlDataTest, ParsesAsExpected) {
  const json& entry = GetParam().entry;
  const std::string input = entry.at("input").get<std::string>();
  const json base_text = entry.value("base", json(nullptr));
  if (GetParam().source == "wpt") {
    if (const auto* reason = not_applicable_reason("urltestdata.json", input, base_text)) {
      GTEST_SKIP() << *reason;
    }
  }

  std::optional<pellix::url::Url> base;
  if (base_text.is_string()) {
    auto parsed_base = pellix::url::parse(base_text.get<std::string>());
    ASSERT_TRUE(parsed_base.has_value()) << "base does not parse: " << base_text;
    base = std::move(*parsed_base);
  }
  const auto url = pellix::url::parse(input, base ? &*base : nullptr);

  if (entry.value("failure", false)) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << (url ? url->href() : std::string());
    return;
  }
  ASSERT_TRUE(url.has_value()) << "failed with " << pellix::url::to_string(url.error());
  EXPECT_EQ(url->href(), entry.at("href").get<std::string>());
  EXPECT_EQ(url->protocol(), entry.at("protocol").get<std::string>());
  EXPECT_EQ(url->username(), entry.at("username").get<std::string>());
  EXPECT_EQ(url->password(), entry.at("password").get<std::string>());
  EXPECT_EQ(url->host(), entry.at("host").get<std::string>());
  EXPECT_EQ(url->hostname(), entry.at("hostname").get<std::string>());
  EXPECT_EQ(url->port(), entry.at("port").get<std::string>());
  EXPECT_EQ(url->pathname(), entry.at("pathname").get<std::string>());
  EXPECT_EQ(url->search(), entry.at("search").get<std::string>());
  EXPECT_EQ(url->hash(), entry.at("hash").get<std::string>());
  if (entry.contains("origin")) {
    EXPECT_EQ(url->origin(), entry.at("origin").get<std::string>());
  }

  // Serialising is idempotent: the href parses to itself.
  const auto reparsed = pellix::url::parse(url->href());
  ASSERT_TRUE(reparsed.has_value());
  EXPECT_EQ(reparsed->href(), url->href());
}

std::vector<UrlCase> all_url_cases() {
  std::vector<UrlCase> cases = load_url_cases(conformance_dir() / "urltestdata.json", "wpt");
  auto extra = load_url_cases(fs::path(PELLIX_URL_TEST_DATA_DIR) / "extra_cases.json", "extra");
  cases.insert(cases.end(), extra.begin(), extra.end());
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Data, UrlDataTest, testing::ValuesIn(all_url_cases()),
                         [](const testing::TestParamInfo<UrlCase>& info) {
                           return case_name(info.param.source, info.param.index,
                                            info.param.entry.at("input").get<std::string>());
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UrlDataTest);

// toascii.json: each input is used as the host of "https://<input>/x".
class ToAsciiTest : public testing::TestWithParam<UrlCase> {};

TEST_P(ToAsciiTest, HostConvertsAsExpected) {
  const json& entry = GetParam().entry;
  const std::string input = entry.at("input").get<std::string>();
  if (const auto* reason = not_applicable_reason("toascii.json", input, json(nullptr))) {
    GTEST_SKIP() << *reason;
  }
  const auto url = pellix::url::parse("https://" + input + "/x");
  if (entry.at("output").is_null()) {
    EXPECT_FALSE(url.has_value()) << "parsed as " << (url ? url->href() : std::string());
    return;
  }
  ASSERT_TRUE(url.has_value()) << "failed with " << pellix::url::to_string(url.error());
  const std::string output = entry.at("output").get<std::string>();
  EXPECT_EQ(url->host(), output);
  EXPECT_EQ(url->hostname(), output);
  EXPECT_EQ(url->pathname(), "/x");
  EXPECT_EQ(url->href(), "https://" + output + "/x");
}

INSTANTIATE_TEST_SUITE_P(Data, ToAsciiTest,
                         testing::ValuesIn(load_url_cases(conformance_dir() / "toascii.json",
                                                          "toascii")),
                         [](const testing::TestParamInfo<UrlCase>& info) {
                           return case_name(info.param.source, info.param.index,
                                            info.param.entry.at("input").get<std::string>());
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ToAsciiTest);

// Stands in for the data-driven tests when the data is missing, so that a
// checkout without it says why nothing ran instead of passing silently.
TEST(UrlConformanceData, IsPresent) {
  const fs::path dir = conformance_dir();
  if (!fs::exists(dir / "urltestdata.json") || !fs::exists(dir / "toascii.json")) {
    GTEST_SKIP() << "URL conformance data not found: expected urltestdata.json and toascii.json "
                    "in "
                 << dir.string()
                 << " (set the CMake cache variable or environment variable "
                    "PELLIX_CONFORMANCE_DIR)";
  }
}

// The data files only say whether parsing fails; which failure is reported
// matters to callers, so check the kind for one input of each.
struct ErrorCase {
  const char* input;
  pellix::url::ParseError error;
};

class ParseErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, ReportsTheKind) {
  const auto url = pellix::url::parse(GetParam().input);
  ASSERT_FALSE(url.has_value()) << url->href();
  EXPECT_EQ(pellix::url::to_string(url.error()), pellix::url::to_string(GetParam().error));
}

using pellix::url::ParseError;
INSTANTIATE_TEST_SUITE_P(
    Kinds, ParseErrorTest,
    testing::Values(ErrorCase{"https://", ParseError::kEmptyHost},
                    ErrorCase{"http://user:pass@/", ParseError::kEmptyHost},
                    ErrorCase{"http://:80/", ParseError::kEmptyHost},
                    ErrorCase{"http://a b/", ParseError::kInvalidInternationalDomainName},
                    ErrorCase{"http://a<b/", ParseError::kInvalidInternationalDomainName},
                    ErrorCase{"http://exa%23mple/", ParseError::kInvalidInternationalDomainName},
                    ErrorCase{"http://\xE2\x80\x8D.example/",
                              ParseError::kInvalidInternationalDomainName},
                    ErrorCase{"http://%ff/", ParseError::kInvalidInternationalDomainName},
                    ErrorCase{"http://a:65536/", ParseError::kInvalidPortNumber},
                    ErrorCase{"http://a:8x/", ParseError::kInvalidPortNumber},
                    ErrorCase{"http://a:99999999999999999999/", ParseError::kInvalidPortNumber},
                    ErrorCase{"http://1.2.3.256/", ParseError::kInvalidIpv4Address},
                    ErrorCase{"http://a.09/", ParseError::kInvalidIpv4Address},
                    ErrorCase{"http://1.2.3.4.5/", ParseError::kInvalidIpv4Address},
                    ErrorCase{"http://[::1/", ParseError::kInvalidIpv6Address},
                    ErrorCase{"http://[1::2::3]/", ParseError::kInvalidIpv6Address},
                    ErrorCase{"foo://a b/", ParseError::kInvalidDomainCharacter},
                    ErrorCase{"foo://a^b/", ParseError::kInvalidDomainCharacter},
                    ErrorCase{"", ParseError::kRelativeUrlWithoutBase},
                    ErrorCase{"//example.com/", ParseError::kRelativeUrlWithoutBase},
                    ErrorCase{"10.0.0.5:8080", ParseError::kRelativeUrlWithoutBase}));

TEST(ParseErrorText, MatchesTheFixedMessages) {
  EXPECT_EQ(pellix::url::to_string(ParseError::kTooLong), "URLs more than 4 GB are not supported");
  EXPECT_EQ(pellix::url::to_string(ParseError::kRelativeUrlWithoutBase),
            "relative URL without a base");
}

// The size limit is checked before the input is read: the input here is an
// inaccessible mapping, so touching any byte of it would crash the test.
TEST(ParseLimit, RejectsInputOver4GiBWithoutReadingIt) {
  const std::size_t size = std::size_t{1} << 32;
  void* region = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  const auto url = pellix::url::parse(std::string_view(static_cast<const char*>(region), size));
  munmap(region, size);
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), ParseError::kTooLong);
}

TEST(ParseWithBase, OpaquePathBaseTakesOnlyAFragment) {
  const auto base = pellix::url::parse("mailto:someone@example.com?subject=hi");
  ASSERT_TRUE(base.has_value());
  const auto fragment = pellix::url::parse("#top", &*base);
  ASSERT_TRUE(fragment.has_value());
  EXPECT_EQ(fragment->href(), "mailto:someone@example.com?subject=hi#top");
  const auto path = pellix::url::parse("other", &*base);
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), ParseError::kRelativeUrlWithoutBase);
}

// Ill-formed UTF-8 cannot be written in the JSON data files. Each maximal
// subpart of an ill-formed sequence reads as one U+FFFD (%EF%BF%BD).
struct Utf8Case {
  const char* name;
  std::string input;
  std::string href;
};

class InvalidUtf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(InvalidUtf8Test, ReadsAsReplacementCharacters) {
  const auto url = pellix::url::parse(GetParam().input);
  ASSERT_TRUE(url.has_value()) << pellix::url::to_string(url.error());
  EXPECT_EQ(url->href(), GetParam().href);
}

#define FFFD "%EF%BF%BD"
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidUtf8Test,
    testing::Values(
        Utf8Case{"LoneContinuation", "http://h/\x80", "http://h/" FFFD},
        Utf8Case{"InvalidLeadByte", "http://h/\xFF\xC0", "http://h/" FFFD FFFD},
        Utf8Case{"TruncatedThreeByte", "http://h/\xE2\x82x", "http://h/" FFFD "x"},
        Utf8Case{"TruncatedAtEnd", "http://h/x?\xF0\x9F\x98", "http://h/x?" FFFD},
        Utf8Case{"OverlongFourByte", "http://h/\xF0\x80\x80", "http://h/" FFFD FFFD FFFD},
        Utf8Case{"Surrogate", "http://h/#\xED\xA0\x80", "http://h/#" FFFD FFFD FFFD},
        Utf8Case{"AboveU10FFFF", "http://h/\xF4\x90\x80\x80", "http://h/" FFFD FFFD FFFD FFFD},
        Utf8Case{"ValidAroundInvalid", "http://h/\xC3\xA9\xC3\xC3\xA9",
                 "http://h/%C3%A9" FFFD "%C3%A9"},
        Utf8Case{"OpaquePath", "sc:\xE9", "sc:" FFFD},
        // Bytes are decoded before tabs and newlines go, so a newline inside
        // a sequence splits it.
        Utf8Case{"NewlineInsideSequence", "http://h/\t\xE2\n\x82\r", "http://h/" FFFD FFFD}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });
#undef FFFD

TEST(InvalidUtf8, InHostIsRejected) {
  const auto url = pellix::url::parse("http://exa\xFFmple.com/");
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), ParseError::kInvalidInternationalDomainName);
}

// Very long domains are converted in chunks of labels; the result, and the
// Bidi Rule that spans the whole domain, must not depend on the length.
class LongDomainTest : public testing::TestWithParam<std::size_t> {};

std::string repeated_labels(std::string_view label, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    out += std::string(label) + ".";
  }
  return out;
}

TEST_P(LongDomainTest, ConvertsEveryLabel) {
  const std::size_t count = GetParam();
  const auto ascii = pellix::url::detail::domain_to_ascii(repeated_labels("B\xC3\xBC"
                                                                          "cher",
                                                                          count) +
                                                          "de");
  ASSERT_TRUE(ascii.has_value());
  EXPECT_EQ(*ascii, repeated_labels("xn--bcher-kva", count) + "de");
}

TEST_P(LongDomainTest, AppliesTheBidiRuleAcrossTheWholeDomain) {
  // "1b" breaks the Bidi Rule (a label must not start with a digit), which
  // counts only once some label, here the last, is right-to-left.
  const std::string middle = repeated_labels(
      "b\xC3\xBC"
      "cher",
      GetParam());
  const std::string alef = "\xD7\x90";
  EXPECT_TRUE(pellix::url::detail::domain_to_ascii("1b." + middle + "de").has_value());
  EXPECT_TRUE(pellix::url::detail::domain_to_ascii("b1." + middle + alef).has_value());
  EXPECT_FALSE(pellix::url::detail::domain_to_ascii("1b." + middle + alef).has_value());
}

// 3 labels take the single-call path, 5000 (about 40 KiB) the chunked one.
INSTANTIATE_TEST_SUITE_P(Sizes, LongDomainTest, testing::Values(3, 5000));

}  // namespace
