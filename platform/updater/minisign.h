// minisign public keys and signatures (Ed25519, legacy and BLAKE2b-prehashed),
// as they reach the updater: each file Base64-encoded once more.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pellix::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureAlgorithm {
  kLegacy,     // "Ed": Ed25519 over the file itself
  kPrehashed,  // "ED": Ed25519 over the BLAKE2b-512 hash of the file
};

struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::kPrehashed;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The texts of the files themselves: "untrusted comment: ..." and the key
// line; or the four lines of a signature file.
std::expected<PublicKey, std::string> parse_public_key_file(std::string_view file);
std::expected<Signature, std::string> parse_signature_file(std::string_view file);

// The configured and announced forms: Base64 of those files.
std::expected<PublicKey, std::string> read_public_key(std::string_view base64_text);
std::expected<Signature, std::string> read_signature(std::string_view base64_text);

// Key identifier, the signature over the bytes, and the global signature
// over signature and trusted comment, in that order.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        std::span<const std::uint8_t> data);

// The prehashed algorithm's message digest (BLAKE2b-512), taken piece by
// piece as the message is read, so that it never has to be whole.
class Prehash {
 public:
  Prehash();
  ~Prehash();
  Prehash(Prehash&&) noexcept;
  Prehash& operator=(Prehash&&) noexcept;

  void update(std::span<const std::uint8_t> piece);
  std::array<std::uint8_t, 64> finish();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// As verify, for a prehashed signature, with the digest of the data already
// taken.
std::expected<void, std::string> verify_prehashed(const PublicKey& key, const Signature& signature,
                                                  const std::array<std::uint8_t, 64>& digest);

// The release a signature was made for: the first TAB-separated field of the
// trusted comment that begins with "version:" must name the announced
// version (the manifest's, normalised). Without such a field, a signature
// passes unless the signed version is required.
enum class SignedVersion { kOptional, kRequired };
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      std::string_view announced_version,
                                                      SignedVersion rule);

}  // namespace pellix::updater
