#include "platform/updater/base64.h"

#include <sodium.h>

#include <cstdlib>
#include <mutex>

namespace pellix::updater {

void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      // Without a working random source no temporary name and no check is
      // safe; nothing sensible can continue.
      std::abort();
    }
  });
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // With an end pointer, decoding stops at the first byte that cannot belong
  // to the encoding instead of failing, so the position can be reported.
  int status = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
                                 &end, sodium_base64_VARIANT_ORIGINAL);
  const std::size_t consumed = end != nullptr ? static_cast<std::size_t>(end - text.data()) : 0;
  if (status != 0 || consumed != text.size()) {
    if (status == 0 && consumed < text.size()) {
      return std::unexpected("Invalid Base64 input: unexpected byte at offset " +
                             std::to_string(consumed));
    }
    return std::unexpected("Invalid Base64 input: the text is truncated or its padding is wrong");
  }
  out.resize(length);
  return out;
}

}  // namespace pellix::updater
