// Names for downloads: whatever a server suggests must end up as one plain,
// visible file inside the download folder.
#include "platform/browser/download_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace pellix::browser {
namespace {

// Checks the two steps that turn a suggested name into a file name: cleaning it into one plain
// name, and adding a number when that name is taken. Both are tables run as parameterized tests,
// where each row becomes a test of its own. Two further tests cover the length limit, which counts
// bytes and not characters. Cleaning a name that is already clean must change nothing.
struct NameCase {
  const char* label;
  std::string suggested;
  std::string expected;
};

class SafeDownloadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeDownloadName, Table) {
  EXPECT_EQ(safe_download_name(GetParam().suggested), GetParam().expected);
}

// Separators become underscores before leading dots are stripped: "../../.profile" turns into
// ".._.._.profile" and then "_.._.profile". A forbidden character gives one underscore however
// many bytes it has, but each ill-formed byte gives its own, so the three bytes of a surrogate
// become "___". The row with controls states its length of 13 because the string would otherwise
// end at the zero byte. Device names are matched on the whole stem in either case, which is why
// console.log is left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeDownloadName,
    ::testing::Values(NameCase{"plain", "invoice-42.pdf", "invoice-42.pdf"},
                      NameCase{"unicode kept", "Rechnung März – 42.pdf", "Rechnung März – 42.pdf"},
                      NameCase{"climbing out and hidden", "../../.profile", "_.._.profile"},
                      NameCase{"both separators", "a/b\\c.pdf", "a_b_c.pdf"},
                      NameCase{"absolute path", "/etc/passwd", "_etc_passwd"},
                      NameCase{"dot dot alone", "..", "download"},
                      NameCase{"hidden file", ".bashrc", "bashrc"},
                      NameCase{"leading blanks and dots", " . .x.pdf", "x.pdf"},
                      NameCase{"trailing dots and blanks", "report.pdf. . ", "report.pdf"},
                      NameCase{"empty", "", "download"}, NameCase{"only separators", "///", "___"},
                      NameCase{"controls",
                               std::string("a\nb\tc\x7f"
                                           "d\0e.pdf",
                                           13),
                               "a_b_c_d_e.pdf"},
                      NameCase{"C1 control",
                               "a\xc2\x85"
                               "b",
                               "a_b"},
                      NameCase{"direction override",
                               "invoice\xe2\x80\xae"
                               "fdp.exe",
                               "invoice_fdp.exe"},
                      NameCase{"Windows punctuation", "a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
                      NameCase{"ill-formed UTF-8",
                               "a\xff\xc3"
                               "b.pdf",
                               "a__b.pdf"},
                      NameCase{"encoded surrogate",
                               "a\xed\xa0\x80"
                               "b",
                               "a___b"},
                      NameCase{"device name", "CON", "_CON"},
                      NameCase{"device name with extension", "nul.txt", "_nul.txt"},
                      NameCase{"numbered device", "com1.log", "_com1.log"},
                      NameCase{"not a device", "console.log", "console.log"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name, so "hidden file"
      // becomes hidden_file. Labels must still differ after this, since duplicate names are
      // rejected.
      std::string name;
      for (char c : std::string(info.param.label)) {
        // isalnum is undefined for negative values, which a plain char can hold, hence the cast.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      }
      return name;
    });

TEST(SafeDownloadNameLength, LongNameKeepsItsExtensionAndACharacterBoundary) {
  std::string stem;
  while (stem.size() < 300) {
    stem += "é";  // two bytes each
  }
  const std::string name = safe_download_name(stem + ".pdf");
  EXPECT_LE(name.size(), kMaxDownloadNameBytes);
  // The cut has to fall between two-byte characters. Half an "é" before the extension would be
  // ill-formed UTF-8.
  EXPECT_TRUE(name.ends_with("é.pdf")) << name;
  EXPECT_EQ(safe_download_name(name), name);

  // An extension too long to be one is cut like the rest.
  const std::string odd = safe_download_name("a." + std::string(400, 'x'));
  // 402 bytes of single-byte characters can be cut anywhere, so the result fills the limit
  // exactly.
  EXPECT_EQ(odd.size(), kMaxDownloadNameBytes);
}

TEST(SafeDownloadNameLength, CutThatEndsOnADotLosesIt) {
  // With four bytes kept for ".pdf", the stem has room for all the letters, which are six short of
  // the limit, and two of the four dots. Those two dots then end the stem and have to be dropped
  // after the cut.
  const std::string name = safe_download_name(std::string(kMaxDownloadNameBytes - 6, 'a') + "...." +
                                              std::string(50, 'b') + ".pdf");
  EXPECT_FALSE(name.substr(0, name.size() - 4).ends_with('.')) << name;
  EXPECT_TRUE(name.ends_with(".pdf"));
}

struct NumberCase {
  std::string name;
  unsigned n;
  std::string expected;
};

class NumberedDownloadName : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberedDownloadName, Table) {
  EXPECT_EQ(numbered_download_name(GetParam().name, GetParam().n), GetParam().expected);
}

// The number goes before the extension, and zero leaves the name as it is. The extension starts at
// the last dot, so a.b.c becomes "a.b (2).c", but .tar.gz stays together. A dot with nothing after
// it starts no extension, so the number goes at the end.
INSTANTIATE_TEST_SUITE_P(Cases, NumberedDownloadName,
                         ::testing::Values(NumberCase{"invoice-42.pdf", 0, "invoice-42.pdf"},
                                           NumberCase{"invoice-42.pdf", 1, "invoice-42 (1).pdf"},
                                           NumberCase{"invoice-42.pdf", 12, "invoice-42 (12).pdf"},
                                           NumberCase{"archive.tar.gz", 1, "archive (1).tar.gz"},
                                           NumberCase{"a.b.c", 2, "a.b (2).c"},
                                           NumberCase{"README", 3, "README (3)"},
                                           NumberCase{"download", 1, "download (1)"},
                                           NumberCase{"_.._.profile", 1, "_.._ (1).profile"},
                                           NumberCase{"trailing.", 1, "trailing. (1)"}));

}  // namespace
}  // namespace pellix::browser
