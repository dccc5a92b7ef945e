// Feeds arbitrary bytes to the minisign readers: as a signature file and a
// public-key file, as their Base64 forms, and as a trusted comment for the
// signed-version rule. A file that reads is verified against a fixed key,
// which must refuse it without reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/updater/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pellix::updater;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::span<const std::uint8_t> bytes(data, size);
  PublicKey key;
  if (auto signature = parse_signature_file(input)) {
    (void)verify(key, *signature, bytes);
    signature->key_id = key.key_id;
    (void)verify(key, *signature, bytes);
  }
  (void)parse_public_key_file(input);
  (void)read_signature(input);
  (void)read_public_key(input);
  (void)check_signed_version(input, "1.2.0", SignedVersion::kRequired);
  return 0;
}
