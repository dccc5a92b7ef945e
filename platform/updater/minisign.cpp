/*
 * Turns minisign key and signature files into structs and checks release bytes against them. The
 * read_ functions undo the outer Base64 and hand the text to the parse_ functions, which check
 * line count, prefixes and exact byte lengths before copying fields out. Verification then runs
 * through verify_message by either route: verify takes the data itself, verify_prehashed a digest
 * gathered with Prehash. check_signed_version does no cryptography, so its trusted comment must
 * already have passed verification. Failures come back as error text in std::expected.
 */
#include "platform/updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/text/utf8.h"
#include "platform/updater/base64.h"
#include "platform/updater/version.h"

namespace pellix::updater {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnexpectedAlgorithm = "Unexpected signature algorithm";
constexpr std::string_view kOtherKey =
    "The signature was created with a different key than the one provided";
constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
constexpr std::string_view kVerificationFailed = "The signature verification failed";
constexpr std::string_view kNotASignatureFile =
    "The update signature is not the Base64 encoding of a minisign signature file";
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::string fail(std::string_view text) {
  return std::string(text);
}

// Lines ended by "\n" (a "\r" before it is dropped); the last line may lack
// its line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into `text`, so they live only as long as it does. A final line feed adds
  // no empty line: "a\r\nb\n" gives "a" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    // With npos, substr has already taken all the rest, and end + 1 would wrap round to 0 and
    // remove nothing, so the loop has to stop here.
    if (end == std::string_view::npos) {
      break;
    }
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The exact size is what lets callers copy from fixed offsets without further bounds checks. A
// Base64 error and a wrong length give the same text.
std::expected<std::vector<std::uint8_t>, std::string> decode_line(std::string_view line,
                                                                  std::size_t size) {
  auto bytes = base64_decode(line);
  if (!bytes || bytes->size() != size) {
    return std::unexpected(fail(kInvalidEncoding));
  }
  return bytes;
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key_file(std::string_view file) {
  auto lines = split_lines(file);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return std::unexpected(fail(kInvalidEncoding));
  }
  // 42 bytes: the algorithm in 0 to 1, the key identifier in 2 to 9, the key in 10 to 41.
  auto bytes = decode_line(lines[1], 2 + 8 + 32);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  // Keys carry "Ed" whichever algorithm signs; "ED" is accepted only in signatures.
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::unexpected(fail(kUnsupportedAlgorithm));
  }
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, std::string> parse_signature_file(std::string_view file) {
  auto lines = split_lines(file);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return std::unexpected(fail(kInvalidEncoding));
  }
  // 74 bytes, laid out like the key line but with a 64-byte signature from offset 10.
  auto bytes = decode_line(lines[1], 2 + 8 + 64);
  if (!bytes) {
    return std::unexpected(bytes.error());
  }
  Signature signature;
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    signature.algorithm = SignatureAlgorithm::kPrehashed;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    signature.algorithm = SignatureAlgorithm::kLegacy;
  } else {
    return std::unexpected(fail(kUnexpectedAlgorithm));
  }
  std::copy_n(bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, 64, signature.signature.begin());
  // The prefix includes its space. The text kept here becomes part of the global signature's
  // message, where one extra space would make verification fail.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_line(lines[3], 64);
  if (!global) {
    return std::unexpected(global.error());
  }
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

std::expected<PublicKey, std::string> read_public_key(std::string_view base64_text) {
  auto file = base64_decode(base64_text);
  if (!file) {
    return std::unexpected(file.error());
  }
  if (!text::is_valid_utf8(as_text(*file))) {
    return std::unexpected(fail(kInvalidEncoding));
  }
  return parse_public_key_file(as_text(*file));
}

std::expected<Signature, std::string> read_signature(std::string_view base64_text) {
  auto file = base64_decode(base64_text);
  if (!file) {
    return std::unexpected(file.error());
  }
  if (!text::is_valid_utf8(as_text(*file))) {
    return std::unexpected(fail(kNotASignatureFile));
  }
  return parse_signature_file(as_text(*file));
}

struct Prehash::State {
  crypto_generichash_state hash;
};

Prehash::Prehash() : m_state(std::make_unique<State>()) {
  ensure_sodium();
  // No key, and the full 64-byte output. BLAKE2b mixes the output length into its initial state,
  // so finish must ask for the same length.
  crypto_generichash_init(&m_state->hash, nullptr, 0, crypto_generichash_BYTES_MAX);
}
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it. A
// moved-from Prehash has no state left, so it must not be updated or finished.
Prehash::~Prehash() = default;
Prehash::Prehash(Prehash&&) noexcept = default;
Prehash& Prehash::operator=(Prehash&&) noexcept = default;

void Prehash::update(std::span<const std::uint8_t> piece) {
  crypto_generichash_update(&m_state->hash, piece.data(), piece.size());
}

// Ends the hash: after this the object takes no more pieces and gives no second digest.
std::array<std::uint8_t, 64> Prehash::finish() {
  static_assert(crypto_generichash_BYTES_MAX == 64);
  std::array<std::uint8_t, 64> digest{};
  crypto_generichash_final(&m_state->hash, digest.data(), digest.size());
  return digest;
}

namespace {

// The key check, the signature over `message` (the data, or its digest for
// the prehashed algorithm) and the global signature.
std::expected<void, std::string> verify_message(const PublicKey& key, const Signature& signature,
                                                std::span<const std::uint8_t> message) {
  ensure_sodium();
  if (key.key_id != signature.key_id) {
    return std::unexpected(fail(kOtherKey));
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(fail(kVerificationFailed));
  }
  // The global signature covers the 64 signature bytes followed by the trusted comment, so a
  // 20-byte comment makes an 84-byte message. It ties the comment, and the version in it, to this
  // signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(fail(kVerificationFailed));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> verify_prehashed(const PublicKey& key, const Signature& signature,
                                                  const std::array<std::uint8_t, 64>& digest) {
  if (signature.algorithm != SignatureAlgorithm::kPrehashed) {
    // Only reachable by a caller's mistake; a legacy signature is over the
    // data itself, which a digest cannot stand for.
    return std::unexpected(fail(kVerificationFailed));
  }
  return verify_message(key, signature, digest);
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> data) {
  if (signature.algorithm == SignatureAlgorithm::kPrehashed) {
    // verify_message makes this check too; here it saves hashing the data for the wrong key.
    // ReleaseVerifier::finish counts on it coming first when it passes empty data to get this
    // error.
    if (key.key_id != signature.key_id) {
      return std::unexpected(fail(kOtherKey));
    }
    Prehash hash;
    hash.update(data);
    return verify_message(key, signature, hash.finish());
  }
  return verify_message(key, signature, data);
}

std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      std::string_view announced_version,
                                                      SignedVersion rule) {
  std::string_view rest = trusted_comment;
  std::optional<std::string_view> signed_for;
  // With "file:app", a TAB and "version:v1.2.0", the first pass finds the TAB at 8 and drops 9
  // characters; the second finds none, takes the whole rest and leaves "v1.2.0" in signed_for.
  while (true) {
    std::size_t tab = rest.find('\t');
    std::string_view field = rest.substr(0, tab);
    if (field.starts_with("version:")) {
      signed_for = field.substr(std::string_view("version:").size());
      break;
    }
    if (tab == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(tab + 1);
  }
  // An empty value after "version:" still counts as a field, so it goes on to the comparison
  // below.
  if (!signed_for) {
    if (rule == SignedVersion::kRequired) {
      return std::unexpected(
          "The update signature does not specify the version it was signed for, which "
          "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
          "`requireSignedVersion`.");
    }
    return {};
  }
  auto signed_version = parse_version(strip_leading_v(*signed_for));
  auto announced = parse_version(strip_leading_v(announced_version));
  // Parsed versions are compared when both parse, so "v1.2.0" matches "1.2.0"; if either does not
  // parse, the raw texts must be identical, leading v included.
  const bool same = signed_version && announced ? *signed_version == *announced
                                                : *signed_for == announced_version;
  if (!same) {
    return std::unexpected("The update was signed for version " + std::string(*signed_for) +
                           " but the update endpoint announced version " +
                           std::string(announced_version) +
                           ". The endpoint response may have been tampered with to force "
                           "installing a different release.");
  }
  return {};
}

}  // namespace pellix::updater
