/*
 * Checks one downloaded release from start to verdict. The constructor reads key and signature but
 * reports nothing; update hashes pieces when the signature is prehashed; finish returns the first
 * error of key, signature, verification and signed version, in that order. finish is to be called
 * once, after the last piece.
 */
#include "platform/updater/release_verifier.h"

namespace pellix::updater {

ReleaseVerifier::ReleaseVerifier(const UpdaterConfig& config, const std::string& signature_base64,
                                 const Version& announced)
    : m_key(read_public_key(config.pubkey)),
      m_signature(read_signature(signature_base64)),
      m_announced(announced.to_string()),
      m_require_signed_version(config.require_signed_version) {
  if (m_key && m_signature && m_signature->algorithm == SignatureAlgorithm::kPrehashed) {
    m_prehash.emplace();
  }
}

void ReleaseVerifier::update(std::span<const std::uint8_t> piece) {
  if (m_prehash) {
    m_prehash->update(piece);
    m_fed = true;
  }
}

std::expected<void, std::string> ReleaseVerifier::finish(std::span<const std::uint8_t> whole) {
  if (!m_key) {
    return std::unexpected(m_key.error());
  }
  if (!m_signature) {
    return std::unexpected(m_signature.error());
  }
  std::expected<void, std::string> verified;
  // With nothing fed, as for an empty release or a call through verify_release, `whole` is used
  // instead.
  if (m_prehash && m_fed) {
    if (m_key->key_id != m_signature->key_id) {
      // The identifiers differ, so verify returns before it looks at the data, and the empty span
      // plays no part.
      verified = verify(*m_key, *m_signature, {});  // the key's own error text
    } else {
      verified = verify_prehashed(*m_key, *m_signature, m_prehash->finish());
    }
  } else {
    verified = verify(*m_key, *m_signature, whole);
  }
  // The trusted comment counts only from here on, once the global signature has passed.
  if (!verified) {
    return verified;
  }
  return check_signed_version(
      m_signature->trusted_comment, m_announced,
      m_require_signed_version ? SignedVersion::kRequired : SignedVersion::kOptional);
}

std::expected<void, std::string> verify_release(std::span<const std::uint8_t> bytes,
                                                const UpdaterConfig& config,
                                                const std::string& signature_base64,
                                                const Version& announced) {
  return ReleaseVerifier(config, signature_base64, announced).finish(bytes);
}

}  // namespace pellix::updater
