// The host parser and serializer of the URL Standard.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/url/url.h"

namespace pellix::url::detail {

enum class HostKind { kSpecial, kOpaque };

// Parses a host (the bytes between the authority's "@" and its ":" or end)
// and returns its serialisation: a lower-case ASCII domain, a dotted IPv4
// address, a bracketed compressed IPv6 address or a percent-encoded opaque
// host.
std::expected<std::string, ParseError> parse_host(std::string_view input, HostKind kind);

// The standard's "domain to ASCII" with beStrict false, for UTF-8 input.
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain);

}  // namespace pellix::url::detail
