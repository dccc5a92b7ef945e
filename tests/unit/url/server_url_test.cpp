/*
 * Checks the two text steps behind a server address typed by a user: normalize_server_url, which
 * turns the input into a clean http or https URL or a full error message, and trim_white_space,
 * which removes Unicode white space at both ends. Each is driven by a table of named cases that
 * gtest runs as separate tests. Results and messages are compared in full, so any change of
 * wording shows up here.
 */
#include "src/server/server_url.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/white_space.h"

namespace {

// One input with its outcome. The name becomes part of the gtest name, so it must be unique within
// the table and hold only letters and digits.
struct NormalizeCase {
  const char* name;
  std::string input;
  std::string expected;  // the normalised URL or the whole error message
  bool ok;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of
// NormalizeCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const NormalizeCase& c, std::ostream* os) {
  *os << c.name;
}

class NormalizeServerUrlTest : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeServerUrlTest, GivesTheWholeExpectedText) {
  const auto& c = GetParam();
  const auto result = pellix::normalize_server_url(c.input);
  if (c.ok) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(*result, c.expected);
  } else {
    // The value is read for the message only when the check fails, that is, when there is one.
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(result.error(), c.expected);
  }
}

const std::string kNoBase = "Invalid server URL: relative URL without a base";

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeServerUrlTest,
    testing::Values(
        NormalizeCase{"Empty", "", kNoBase, false},
        NormalizeCase{"Blank", " \t \n", kNoBase, false},
        NormalizeCase{"SlashesOnly", "///", kNoBase, false},
        NormalizeCase{"AddressAndPortWithoutScheme", "10.0.0.5:8080", kNoBase, false},
        NormalizeCase{"WordAndPortReadsAsScheme", "intranet:8080",
                      "Server URL must start with http:// or https:// (got intranet://)", false},
        NormalizeCase{"CapitalSchemeDefaultPortTrailingSlashes", " HTTPS://10.0.0.5:443/// ",
                      "https://10.0.0.5", true},
        NormalizeCase{"PathKeepsPortLosesSlash", "http://10.0.0.5:8080/erp/",
                      "http://10.0.0.5:8080/erp", true},
        NormalizeCase{"SchemeAndSlashesOnly", "https://", "Invalid server URL: empty host", false},
        NormalizeCase{"MissingSlashes", "https:erp.example.com", "https://erp.example.com", true},
        NormalizeCase{"Backslashes", "https:\\\\erp.example.com", "https://erp.example.com", true},
        NormalizeCase{"FileScheme", "file:///etc/passwd",
                      "Server URL must start with http:// or https:// (got file://)", false},
        NormalizeCase{"FtpScheme", "ftp://files.example.com/",
                      "Server URL must start with http:// or https:// (got ftp://)", false},
        NormalizeCase{"Ipv4PartAbove255", "http://10.0.0.256",
                      "Invalid server URL: invalid IPv4 address", false},
        NormalizeCase{"PortAbove65535", "https://erp.example.com:65536",
                      "Invalid server URL: invalid port number", false},
        NormalizeCase{"UnclosedBracket", "http://[::1", "Invalid server URL: invalid IPv6 address",
                      false},
        NormalizeCase{"SpaceInSpecialHost", "http://a b.com",
                      "Invalid server URL: invalid international domain name", false},
        NormalizeCase{"SpaceInOpaqueHost", "foo://a b",
                      "Invalid server URL: invalid domain character", false},
        NormalizeCase{"IdeographicAndNoBreakSpaceAround",
                      "\xE3\x80\x80\xC2\xA0https://erp.example.com/\xC2\xA0\xE3\x80\x80",
                      "https://erp.example.com", true},
        NormalizeCase{"InternationalHostToPunycode",
                      "https://B\xC3\xBC"
                      "cher.example/",
                      "https://xn--bcher-kva.example", true},
        NormalizeCase{"TrailingSlashAfterQuery", "https://erp.example.com/app?x=1/",
                      "https://erp.example.com/app?x=1", true},
        NormalizeCase{"TrailingSlashAfterFragment", "https://erp.example.com/#/",
                      "https://erp.example.com/#", true},
        NormalizeCase{"Ipv6HostAndCredentials", "http://user@[0:0::1]:8069/",
                      "http://user@[::1]:8069", true},
        NormalizeCase{"InnerWhiteSpaceIsNotTrimmed", "https://erp.example.com/a b",
                      "https://erp.example.com/a%20b", true}),
    [](const testing::TestParamInfo<NormalizeCase>& info) { return info.param.name; });

// Inputs are written as UTF-8 bytes, so a case may also hold bytes that form no character.
struct TrimCase {
  const char* name;
  std::string input;
  std::string expected;
};

class TrimWhiteSpaceTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimWhiteSpaceTest, RemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(pellix::text::trim_white_space(GetParam().input), GetParam().expected);
}

// Trimming has to match whole characters, not single bytes: U+200C and U+00A1 share their first
// bytes with white space and must stay, as must a lone A0 or C2. Some literals are split because a
// hex escape takes in every hex digit that follows, so "\x83a" would read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimWhiteSpaceTest,
    testing::Values(
        TrimCase{"Empty", "", ""}, TrimCase{"AsciiControlsAndSpace", "\t\n\v\f\r x \r\n", "x"},
        TrimCase{"AllBlank", " \xC2\xA0\xE3\x80\x80 ", ""},
        TrimCase{"InnerKept",
                 "\xE2\x80\x83"
                 "a \xC2\xA0 b\xE2\x80\xA8",
                 "a \xC2\xA0 b"},
        TrimCase{"EveryMultiByteKind",
                 "\xC2\x85\xC2\xA0\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A\xE2\x80\xA8\xE2\x80\xA9"
                 "x\xE2\x80\xAF\xE2\x81\x9F\xE3\x80\x80",
                 "x"},
        // Zero-width space (U+200B) and BOM (U+FEFF) are not White_Space.
        TrimCase{"NotWhiteSpace", "\xE2\x80\x8Bx\xEF\xBB\xBF", "\xE2\x80\x8Bx\xEF\xBB\xBF"},
        // A character that merely shares a prefix with U+2000-200A stays.
        TrimCase{"NearMiss",
                 "\xE2\x80\x8C"
                 "x\xC2\xA1",
                 "\xE2\x80\x8C"
                 "x\xC2\xA1"},
        TrimCase{"InvalidUtf8Untouched", "\xA0x\xC2", "\xA0x\xC2"}),
    [](const testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

}  // namespace
