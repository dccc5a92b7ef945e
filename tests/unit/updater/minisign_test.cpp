// Verifying releases signed by the real minisign, in both of its algorithms,
// and the signed-version rule on the trusted comment.
#include "platform/updater/minisign.h"

#include <gtest/gtest.h>

#include <span>

#include "tests/unit/updater/fixtures.h"

namespace pellix::updater {
namespace {

using testing::MinisignKey;

// Views the text without copying it. A temporary such as release + "x" lasts until the end of the
// statement that uses it, which is long enough for verify.
std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Makes a fresh key pair for each test. GTEST_SKIP leaves SetUp at once and the test body does not
// run, so the tests may use the key without checking it.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_minisign()) {
      GTEST_SKIP() << "minisign is not installed";
    }
    key.emplace();
  }
  // Optional because building a MinisignKey runs minisign and throws when that fails; it may only
  // happen after the check in SetUp.
  std::optional<MinisignKey> key;
  // 5011 bytes: 8 of header, 5000 of filler and 3 at the end.
  const std::string release = std::string("!<arch>\n") + std::string(5000, '\x7f') + "end";
};

// Takes real minisign output through the whole chain: the key and signature are unwrapped from
// Base64, parsed and then checked against the release.
TEST_F(MinisignTest, VerifiesBothAlgorithms) {
  auto public_key = read_public_key(key->pubkey());
  ASSERT_TRUE(public_key.has_value()) << public_key.error();
  for (auto algorithm : {MinisignKey::Algorithm::prehashed, MinisignKey::Algorithm::legacy}) {
    // The tab in the comment must come back unchanged, because it separates the fields that the
    // signed-version check reads.
    auto signature = read_signature(key->sign(release, "timestamp:1\tversion:1.2.0", algorithm));
    ASSERT_TRUE(signature.has_value()) << signature.error();
    // The algorithm is read from the signature file itself; verify is not told which one was used
    // to sign.
    EXPECT_EQ(signature->algorithm, algorithm == MinisignKey::Algorithm::prehashed
                                        ? SignatureAlgorithm::kPrehashed
                                        : SignatureAlgorithm::kLegacy);
    EXPECT_EQ(signature->trusted_comment, "timestamp:1\tversion:1.2.0");
    auto verified = verify(*public_key, *signature, bytes(release));
    EXPECT_TRUE(verified.has_value()) << verified.error();
  }
}

// Changes one thing at a time, under both algorithms: the content, its length, the key and the
// trusted comment.
TEST_F(MinisignTest, RefusesWhatWasNotSignedWithThisKey) {
  auto public_key = read_public_key(key->pubkey());
  ASSERT_TRUE(public_key.has_value());
  MinisignKey other;
  for (auto algorithm : {MinisignKey::Algorithm::prehashed, MinisignKey::Algorithm::legacy}) {
    const std::string good = key->sign(release, "version:1.2.0", algorithm);

    std::string flipped = release;
    // Position 4000 lies within the filler, so one bit changes (0x7f to 0x7e) while the length and
    // both ends stay the same.
    flipped[4000] ^= 0x01;
    auto signature = read_signature(good);
    ASSERT_TRUE(signature.has_value());
    EXPECT_EQ(verify(*public_key, *signature, bytes(flipped)).error(),
              "The signature verification failed");
    EXPECT_EQ(verify(*public_key, *signature, bytes(release + "x")).error(),
              "The signature verification failed");

    // A signature carries the ID of its key. A different ID gets its own message, which tells a
    // wrong key apart from damaged content.
    auto by_other = read_signature(other.sign(release, "version:1.2.0", algorithm));
    ASSERT_TRUE(by_other.has_value());
    EXPECT_EQ(verify(*public_key, *by_other, bytes(release)).error(),
              "The signature was created with a different key than the one provided");

    // The trusted comment is covered by the global signature.
    auto edited = *signature;
    // The signature of the release itself still matches here, so only the second signature, which
    // also covers the comment, can reveal the change.
    edited.trusted_comment = "version:1.2.1";
    EXPECT_EQ(verify(*public_key, edited, bytes(release)).error(),
              "The signature verification failed");
  }
}

// Uses TEST and not the fixture: the files are put together by hand, so this runs without minisign
// as well.
TEST(MinisignFiles, RefusesMalformedFiles) {
  // A real-looking signature file, assembled by hand so each line can be
  // broken on its own.
  const std::string sig_line = testing::base64("ED" + std::string(8, 'k') + std::string(64, 's'));
  const std::string global_line = testing::base64(std::string(64, 'g'));
  auto file = [&](std::string first, std::string second, std::string third, std::string fourth) {
    return first + "\n" + second + "\n" + third + "\n" + fourth + "\n";
  };
  const std::string good =
      file("untrusted comment: x", sig_line, "trusted comment: t", global_line);
  // The unbroken file must parse first; otherwise the refusals below could have some other cause
  // than the one line changed in each.
  ASSERT_TRUE(parse_signature_file(good).has_value());
  struct Case {
    std::string base64_text;
    std::string error;
  };
  // The first two rows fail in the outer Base64 layer or in the text it holds, the others in the
  // four lines. Dropping four characters from sig_line leaves valid Base64 of 71 bytes, so the
  // length is what is refused. The "XX" row has the right 74 bytes, so it gets as far as the
  // algorithm check.
  const Case cases[] = {
      {"@@@@", "Invalid Base64 input: unexpected byte at offset 0"},
      {testing::base64("\xff\xfe not text"),
       "The update signature is not the Base64 encoding of a minisign signature file"},
      {testing::base64("untrusted comment: x\n" + sig_line + "\n"),
       "Invalid encoding in minisign data"},
      {testing::base64(file("comment: x", sig_line, "trusted comment: t", global_line)),
       "Invalid encoding in minisign data"},
      {testing::base64(file("untrusted comment: x", sig_line, "comment: t", global_line)),
       "Invalid encoding in minisign data"},
      {testing::base64(
           file("untrusted comment: x", sig_line.substr(4), "trusted comment: t", global_line)),
       "Invalid encoding in minisign data"},
      {testing::base64(file("untrusted comment: x", sig_line, "trusted comment: t", "AAAA")),
       "Invalid encoding in minisign data"},
      {testing::base64(file("untrusted comment: x", testing::base64("XX" + std::string(72, 'k')),
                            "trusted comment: t", global_line)),
       "Unexpected signature algorithm"},
  };
  for (const auto& c : cases) {
    auto signature = read_signature(c.base64_text);
    ASSERT_FALSE(signature.has_value()) << c.error;
    EXPECT_EQ(signature.error(), c.error);
  }
  // Windows line ends are read as well.
  const std::string crlf =
      "untrusted comment: x\r\n" + sig_line + "\r\ntrusted comment: t\r\n" + global_line + "\r\n";
  auto with_crlf = parse_signature_file(crlf);
  ASSERT_TRUE(with_crlf.has_value());
  // The comment must not keep the carriage return of its line.
  EXPECT_EQ(with_crlf->trusted_comment, "t");

  // 42 bytes: two letters for the algorithm, an eight-byte key ID and a 32-byte key. The line end
  // after it is optional, as the second check shows.
  const std::string key_line = testing::base64("Ed" + std::string(40, 'k'));
  EXPECT_TRUE(parse_public_key_file("untrusted comment: k\n" + key_line + "\n").has_value());
  EXPECT_TRUE(parse_public_key_file("untrusted comment: k\n" + key_line).has_value());
  EXPECT_EQ(parse_public_key_file("untrusted comment: k\n").error(),
            "Invalid encoding in minisign data");
  // Without its first four characters the line decodes to 39 bytes, which is too short.
  EXPECT_EQ(parse_public_key_file("untrusted comment: k\n" + key_line.substr(4)).error(),
            "Invalid encoding in minisign data");
  // The length is right here, so the unknown letters are what is refused, with a different text
  // than for a damaged file.
  EXPECT_EQ(
      parse_public_key_file("untrusted comment: k\n" + testing::base64("XY" + std::string(40, 'k')))
          .error(),
      "This signature algorithm is not supported by this implementation");
}

// The trusted comment is a list of fields separated by tabs, and the one beginning with "version:"
// names the release that was signed. It must agree with the version the endpoint announced.
TEST(SignedVersion, MustNameTheAnnouncedRelease) {
  const std::string mismatch_tail =
      ". The endpoint response may have been tampered with to force installing a different "
      "release.";
  const std::string required =
      "The update signature does not specify the version it was signed for, which "
      "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
      "`requireSignedVersion`.";
  // The rule matters only when the comment names no version: kOptional then lets the release pass
  // and kRequired refuses it.
  struct Case {
    std::string comment;
    std::string announced;
    SignedVersion rule;
    std::string error;  // empty: passes
  };
  // Leading "v" letters are dropped before comparing, so vv1.2.0+7 equals 1.2.0+7. With a space in
  // place of the tab, "timestamp:1 version:1.2.1" is a single field that starts with another name
  // and is passed over. Of two version fields the first counts, even if the second would match.
  // The space in "version: 1.2.0" belongs to the value, which is why the expected error has two
  // spaces.
  const Case cases[] = {
      {"timestamp:1\tfile:x", "1.2.0", SignedVersion::kOptional, ""},
      {"timestamp:1\tfile:x", "1.2.0", SignedVersion::kRequired, required},
      {"", "1.2.0", SignedVersion::kRequired, required},
      {"timestamp:1\tversion:1.2.0", "1.2.0", SignedVersion::kRequired, ""},
      {"version:v1.2.0", "1.2.0", SignedVersion::kOptional, ""},
      {"version:vv1.2.0+7", "1.2.0+7", SignedVersion::kOptional, ""},
      // Only a field that begins with the name counts.
      {"timestamp:1 version:1.2.1", "1.2.0", SignedVersion::kOptional, ""},
      {"version:1.2.1", "1.2.0", SignedVersion::kOptional,
       "The update was signed for version 1.2.1 but the update endpoint announced version 1.2.0" +
           mismatch_tail},
      // The mismatch wins over requireSignedVersion either way.
      {"version:1.2.1\tversion:1.2.0", "1.2.0", SignedVersion::kRequired,
       "The update was signed for version 1.2.1 but the update endpoint announced version 1.2.0" +
           mismatch_tail},
      // Build metadata is part of the version here.
      {"version:1.2.0+1", "1.2.0", SignedVersion::kOptional,
       "The update was signed for version 1.2.0+1 but the update endpoint announced version "
       "1.2.0" +
           mismatch_tail},
      // Not a version on one side: the text must match exactly.
      {"version:latest", "1.2.0", SignedVersion::kOptional,
       "The update was signed for version latest but the update endpoint announced version 1.2.0" +
           mismatch_tail},
      {"version: 1.2.0", "1.2.0", SignedVersion::kOptional,
       "The update was signed for version  1.2.0 but the update endpoint announced version 1.2.0" +
           mismatch_tail},
  };
  for (const auto& c : cases) {
    auto result = check_signed_version(c.comment, c.announced, c.rule);
    // Passing cases have an empty error text, so each row takes exactly one of the two branches.
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << c.comment << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.comment;
      EXPECT_EQ(result.error(), c.error) << c.comment;
    }
  }
}

}  // namespace
}  // namespace pellix::updater
