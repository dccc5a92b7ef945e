// Verification of a downloaded release against the configured public key:
// the signature, then the version it was signed for. Kept apart from the
// updater's network code, which it does not need.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "platform/updater/minisign.h"
#include "platform/updater/updater_config.h"
#include "platform/updater/version.h"

namespace pellix::updater {

// Verification of one release: the public key and signature from Base64,
// the signature itself, then the signed version. The release may be fed
// piece by piece as it is read (a prehashed signature then never needs it
// whole) or given whole at the end.
class ReleaseVerifier {
 public:
  ReleaseVerifier(const UpdaterConfig& config, const std::string& signature_base64,
                  const Version& announced);

  // Whether the pieces are of use: a prehashed signature hashes them; a
  // legacy one, or one that did not read, needs the whole release.
  bool takes_pieces() const { return m_prehash.has_value(); }
  void update(std::span<const std::uint8_t> piece);
  // The verdict. `whole` is the complete release, used unless every piece
  // was fed through update; the errors are those of verify_release.
  std::expected<void, std::string> finish(std::span<const std::uint8_t> whole);

 private:
  std::expected<PublicKey, std::string> m_key;
  std::expected<Signature, std::string> m_signature;
  std::string m_announced;
  bool m_require_signed_version = false;
  std::optional<Prehash> m_prehash;
  bool m_fed = false;
};

// Verification on its own, over bytes in memory.
std::expected<void, std::string> verify_release(std::span<const std::uint8_t> bytes,
                                                const UpdaterConfig& config,
                                                const std::string& signature_base64,
                                                const Version& announced);

}  // namespace pellix::updater
