// Standard Base64 (RFC 4648, with padding), the form in which the public key
// and release signatures travel.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::updater {

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

// libsodium must be initialised once before its random and signature calls.
void ensure_sodium();

}  // namespace pellix::updater
