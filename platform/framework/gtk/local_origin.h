// The local origin: where the packaged pages are served, and the test of
// whether an address is on it.
#pragma once

#include <string>
#include <string_view>

namespace pellix::framework::gtk {

inline constexpr std::string_view kLocalScheme = "pellix";

// "pellix://localhost/" normally; the development server's root in a build
// made with PELLIX_DEV_SERVER.
std::string_view local_origin_root();

// Whether the address is on the local origin (scheme, host and port, not a
// prefix test: "pellix://localhost.evil/" is not local).
bool is_local_url(std::string_view url);

// The local origin as a WebKit user-content pattern ("pellix://localhost/*").
// Such patterns carry no port, so a development server's page on another
// port of the same host would match too; the bridge's native side checks
// the whole origin on every call.
std::string local_origin_pattern();

// The address a web view is given for `url`: unchanged, except that an
// address on the local origin with an empty path ("pellix://localhost", which
// the URL Standard keeps as it is for a scheme it does not know) gets the
// root path. The bridge's user scripts match "pellix://localhost/*" only, and
// both forms must be the same page with the same bridge.
std::string web_view_address(std::string_view url);

// A configured page ("index.html") as an address on the local origin;
// absolute addresses are returned unchanged.
std::string resolve_page_url(std::string_view page);

}  // namespace pellix::framework::gtk
