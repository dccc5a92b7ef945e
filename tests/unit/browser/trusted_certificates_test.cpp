/*
 * Checks the list of certificates a user has chosen to accept, from the text of a fingerprint up
 * to the file on disk. Fingerprints are brought to one written form first, because trust is
 * decided by comparing a host and a fingerprint with the stored entries. The parser drops
 * malformed entries and repeats, and remembering a certificate reads the file, adds the new entry
 * and replaces the file. The file tests therefore also show what survives when the old content was
 * damaged.
 */
#include "platform/browser/trusted_certificates.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace pellix::browser {
namespace {

namespace fs = std::filesystem;

// The body is far too short for a real certificate. Entries holding it are still accepted, so
// parsing looks at the PEM form and does not decode the contents.
const std::string kPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
// 32 pairs in upper case with colons, 95 characters in all. This is the normalized form, so
// results can be compared with it directly.
const std::string kSha =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
// Differs from kSha in the first and last pairs alone, so a comparison that skipped either end
// could still tell them apart by the other.
const std::string kOtherSha =
    "FF:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:00";

TEST(Fingerprint, FormatsDigestsAsColonSeparatedUpperCasePairs) {
  // The values are chosen for formatting: 0x0f needs its leading zero and 0xa0 its upper-case
  // letter. The function takes a digest of any length, here four bytes.
  const std::vector<std::uint8_t> digest = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(format_fingerprint(digest), "00:0F:A0:FF");
  EXPECT_EQ(format_fingerprint({}), "");
}

TEST(Fingerprint, NormalizesTheWaysPeopleWriteThem) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  std::string bare;
  for (char c : kSha) {
    if (c != ':') {
      bare += c;
    }
  }
  std::string lower = kSha;
  for (char& c : lower) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Several bad rows have a plausible length, so counting characters is not enough: the one ending
  // in G has 95, and the one with a misplaced colon has 64, like `bare`. In the row starting
  // "00:1", substr(4) puts back exactly what the prefix replaces, giving kSha plus one extra
  // digit, 96 characters. A trailing space is refused, not trimmed.
  const std::vector<Case> cases = {
      {kSha, kSha},
      {bare, kSha},
      {lower, kSha},
      {"", std::nullopt},
      {kSha.substr(3), std::nullopt},  // 31 pairs
      {kSha + ":00", std::nullopt},    // 33 pairs
      {kSha.substr(0, kSha.size() - 1) + "G", std::nullopt},
      {bare.substr(1) + ":", std::nullopt},  // a colon where a digit belongs
      {"00:1" + kSha.substr(4) + "1", std::nullopt},
      {kSha + " ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_fingerprint(c.in), c.out) << c.in;
  }
}

TEST(TrustedCertificatesFile, KeepsOnlyWellFormedEntriesOnce) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<TrustedCertificate> entries;
  };
  // The PEM text goes through the JSON library because it contains line breaks, which must be
  // escaped inside a JSON string.
  const std::string entry = R"({"host": "Erp.Example.COM", "sha256": ")" + kSha + R"(", "pem": )" +
                            nlohmann::json(kPem).dump() + "}";
  const TrustedCertificate expected{"erp.example.com", kSha, kPem};
  // A wrong shape at the top gives an empty list, while a bad entry costs that entry alone: after
  // 1, "x" and null the valid one is still read. Hosts come out in lower case.
  const std::vector<Case> cases = {
      {"valid", R"({"certificates": [)" + entry + "]}", {expected}},
      {"not JSON", "{certificates", {}},
      {"empty text", "", {}},
      {"an array at the top", "[" + entry + "]", {}},
      {"list not an array", R"({"certificates": {}})", {}},
      {"duplicate by case", R"({"certificates": [)" + entry + "," + entry + "]}", {expected}},
      {"entry not an object", R"({"certificates": [1, "x", null, )" + entry + "]}", {expected}},
      {"host missing", R"({"certificates": [{"sha256": ")" + kSha + R"(", "pem": "x"}]})", {}},
      {"host with a space",
       R"({"certificates": [{"host": "a b", "sha256": ")" + kSha + R"(", "pem": )" +
           nlohmann::json(kPem).dump() + "}]}",
       {}},
      {"host a number",
       R"({"certificates": [{"host": 1, "sha256": ")" + kSha + R"(", "pem": )" +
           nlohmann::json(kPem).dump() + "}]}",
       {}},
      {"short fingerprint",
       R"({"certificates": [{"host": "a", "sha256": "00:11", "pem": )" +
           nlohmann::json(kPem).dump() + "}]}",
       {}},
      {"not a PEM certificate",
       R"({"certificates": [{"host": "a", "sha256": ")" + kSha + R"(", "pem": "MIIB"}]})",
       {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_trusted_certificates(c.text), c.entries) << c.name;
  }
}

TEST(TrustedCertificatesFile, RoundTrips) {
  // One host may have several fingerprints, each as an entry of its own, and the order has to
  // survive as well.
  const std::vector<TrustedCertificate> entries = {
      {"a.example", kSha, kPem}, {"a.example", kOtherSha, kPem}, {"127.0.0.1", kSha, kPem}};
  EXPECT_EQ(parse_trusted_certificates(serialize_trusted_certificates(entries)), entries);
}

TEST(TrustedCertificatesFile, TrustIsPerHostAndFingerprint) {
  const std::vector<TrustedCertificate> entries = {{"a.example", kSha, kPem}};
  // The host is compared without regard to case but otherwise exactly: a trailing dot makes it
  // another host. The fingerprint must match too, and an empty pair matches nothing.
  EXPECT_TRUE(is_trusted(entries, "a.example", kSha));
  EXPECT_TRUE(is_trusted(entries, "A.EXAMPLE", kSha));
  EXPECT_FALSE(is_trusted(entries, "a.example", kOtherSha));
  EXPECT_FALSE(is_trusted(entries, "b.example", kSha));
  EXPECT_FALSE(is_trusted(entries, "a.example.", kSha));
  EXPECT_FALSE(is_trusted(entries, "", ""));
}

// The file lies two folders below the temporary root, and SetUp creates neither, so remembering a
// certificate must be able to create both.
class RememberTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pellix-trust-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed cleanup there instead of throwing out of
    // TearDown.
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  fs::path folder() const { return m_root / "config" / "com.pellix.desktop"; }
  fs::path file() const { return folder() / kTrustedCertificatesFileName; }
  // Puts arbitrary text in place without going through the code under test, so that damaged files
  // can be staged.
  void write(const std::string& text) const {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << text;
  }
  // The folder must exist, or the iterator throws. Its order is unspecified, so a comparison with
  // more than one name would need sorting first.
  std::vector<std::string> entries_in_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path m_root;
};

TEST_F(RememberTest, CreatesTheFolderAndAddsEachNewFingerprintOnce) {
  // The first two calls differ in the host's case alone, so the second succeeds without adding
  // anything. The third has a new fingerprint and is added beside the first.
  ASSERT_TRUE(remember_trusted_certificate(file(), {"A.example", kSha, kPem}));
  ASSERT_TRUE(remember_trusted_certificate(file(), {"a.example", kSha, kPem}));
  ASSERT_TRUE(remember_trusted_certificate(file(), {"a.example", kOtherSha, kPem}));
  const auto entries = read_trusted_certificates(file());
  EXPECT_EQ(entries, (std::vector<TrustedCertificate>{{"a.example", kSha, kPem},
                                                      {"a.example", kOtherSha, kPem}}));
  // The replacement leaves no temporary file behind.
  EXPECT_EQ(entries_in_folder(),
            std::vector<std::string>{std::string(kTrustedCertificatesFileName)});
}

TEST_F(RememberTest, KeepsTheValidEntriesOfAFileWithBrokenOnes) {
  // The second entry has a host and nothing else. It is dropped on reading, and the valid one is
  // carried over ahead of the new one.
  write(R"({"certificates": [{"host": "old.example", "sha256": ")" + kSha + R"(", "pem": )" +
        nlohmann::json(kPem).dump() + R"(}, {"host": "broken"}]})");
  ASSERT_TRUE(remember_trusted_certificate(file(), {"new.example", kSha, kPem}));
  EXPECT_EQ(
      read_trusted_certificates(file()),
      (std::vector<TrustedCertificate>{{"old.example", kSha, kPem}, {"new.example", kSha, kPem}}));
}

TEST_F(RememberTest, ReplacesAFileThatIsNotJson) {
  // A hex escape runs on for as long as hex digits follow. It ends here after 01 because "g" is
  // not one.
  write("\x01garbage");
  ASSERT_TRUE(remember_trusted_certificate(file(), {"a.example", kSha, kPem}));
  EXPECT_EQ(read_trusted_certificates(file()).size(), 1U);
}

TEST_F(RememberTest, RefusesAnEntryThatIsNotWellFormed) {
  auto result = remember_trusted_certificate(file(), {"a.example", "00:11", kPem});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "not a certificate that can be remembered");
  // The entry is checked before the disk is touched, so a refusal leaves no file behind.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(RememberTest, ReportsTheSystemErrorWhenTheFolderCannotBeMade) {
  fs::create_directories(m_root / "config");
  // A plain file at the folder's path makes creating the folder fail whatever rights the user
  // running the tests has, which removing write permission would not do for root.
  std::ofstream(m_root / "config" / "com.pellix.desktop") << "a file in the folder's place";
  auto result = remember_trusted_certificate(file(), {"a.example", kSha, kPem});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("(os error "), std::string::npos) << result.error();
}

TEST_F(RememberTest, AMissingOrOversizedFileHasNoEntries) {
  // At this point not even the folder exists, and the result is still an empty list, not an error.
  EXPECT_TRUE(read_trusted_certificates(file()).empty());
  write(std::string(5 * 1024 * 1024, ' '));
  EXPECT_TRUE(read_trusted_certificates(file()).empty());
}

}  // namespace
}  // namespace pellix::browser
