// The UTF-8 and UTF-16 conversions every Windows backend and the credential
// store use; built for Linux and, under Wine, for Windows.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/text/utf16.h"

namespace pellix::text {
namespace {

TEST(Utf16Test, ConvertsWellFormedTextBothWays) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"empty", "", u""},
      {"ASCII", "abc", u"abc"},
      {"a NUL inside", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes, the last before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"three bytes, the first after them", "\xEE\x80\x80", u"\uE000"},
      {"a pair for U+1F600", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"the highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.name;
    EXPECT_EQ(utf16_length(c.utf8), c.utf16.size()) << c.name;
#ifdef _WIN32
    const std::wstring wide(c.utf16.begin(), c.utf16.end());
    EXPECT_EQ(utf8_to_wide(c.utf8), wide) << c.name;
    EXPECT_EQ(wide_to_utf8(wide), c.utf8) << c.name;
#endif
  }
}

TEST(Utf16Test, TheStrictPairRefusesIllFormedText) {
  const char* const utf8_cases[] = {
      "\xFF",              // no lead byte
      "a\xC3",             // truncated
      "\xC0\xAF",          // overlong
      "\xE0\x80\x80",      // overlong
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "ok\x80",            // a lone continuation byte
  };
  for (const char* utf8 : utf8_cases) {
    EXPECT_EQ(utf8_to_utf16(utf8), std::nullopt) << utf8;
#ifdef _WIN32
    EXPECT_EQ(utf8_to_wide(utf8), std::nullopt) << utf8;
#endif
  }
  const std::u16string utf16_cases[] = {
      {u'a', char16_t(0xD83D)},              // a high surrogate at the end
      {char16_t(0xD83D), u'a'},              // a high surrogate before a letter
      {char16_t(0xDE00), u'a'},              // a lone low surrogate
      {char16_t(0xD83D), char16_t(0xD83D)},  // two high surrogates
  };
  for (const std::u16string& utf16 : utf16_cases) {
    EXPECT_EQ(utf16_to_utf8(utf16), std::nullopt);
#ifdef _WIN32
    EXPECT_EQ(wide_to_utf8(std::wstring(utf16.begin(), utf16.end())), std::nullopt);
#endif
  }
}

TEST(Utf16Test, TheLengthReadsIllFormedPartsAsOneReplacementEach) {
  struct Case {
    std::string utf8;
    std::size_t units;
  };
  const Case cases[] = {
      {"\xFF\xFE", 2},
      {"a\xE2\x82", 2},             // one maximal subpart
      {"\xF0\x9F\x98", 1},          // one maximal subpart of a pair's sequence
      {"\xED\xA0\x80", 3},          // no surrogate: three bytes, three replacements
      {"\xF0\x9F\x98\x80\xFF", 3},  // a pair, then a replacement
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_length(c.utf8), c.units) << c.utf8;
  }
}

}  // namespace
}  // namespace pellix::text
