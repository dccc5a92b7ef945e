// Validation and canonical form of the server URL a user enters.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pellix {

// Checks that `input` is an absolute http or https URL with a host and
// returns its canonical form (the parser's serialisation, without any
// trailing "/"), or the user-facing error message.
std::expected<std::string, std::string> normalize_server_url(std::string_view input);

}  // namespace pellix
