// The one reading of an address that the browser layer and the GTK backend
// judge by: its scheme, its host and port, and whether two addresses are on
// one origin. Every answer comes from the shell's URL parser
// (platform/url), which follows the same WHATWG rules the web view parses
// by, so no second reading (an RFC 3986 parser, a prefix test) can come to
// another answer about the same text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::browser {

// The scheme in lower case ("https"), or empty when the address does not
// parse.
std::string scheme_of(std::string_view address);
bool has_scheme(std::string_view address, std::string_view scheme);

// The host of an address in ASCII lower case, an IPv6 address without its
// brackets ("::1"), and the port the address names; none when it does not
// parse or has no host. A port that is the scheme's default is not named
// ("https://a:443/" is "https://a/").
struct HostPort {
  std::string host;
  std::optional<std::uint16_t> port;
};
std::optional<HostPort> host_and_port(std::string_view address);

// "host" or "host:port", for telling the person which site asks; empty
// when the address has no host.
std::string site_of(std::string_view address);

// Whether both addresses parse and have the same scheme, host and port.
// For http and https that is their origin; for a scheme the URL Standard
// does not know (the shell's own "pellix:"), whose origin it leaves opaque,
// it is the same test on the same parts. User names and paths do not count;
// an address without a host shares no origin with anything.
bool same_origin(std::string_view a, std::string_view b);

// Whether the text is an absolute address by itself (it parses without a
// base): "https://a/" is, "index.html" and "/index.html" are not.
bool is_absolute(std::string_view text);

// The address with the root path when its path is empty
// ("pellix://localhost?x" becomes "pellix://localhost/?x"); otherwise, and
// for an address that does not parse, unchanged.
std::string with_root_path(std::string_view address);

}  // namespace pellix::browser
