// Which server URL is in force: the PELLIX_SERVER_URL environment variable
// when it holds text, else the serverUrl of server.json in the user's
// application configuration folder.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pellix {

// Every function takes the application identifier from the configuration
// (config/app.json): the settings live in the folder of that name under the
// roaming application-data folder.

inline constexpr std::string_view kServerUrlVariable = "PELLIX_SERVER_URL";

// The longest server URL the store keeps, in bytes: what browsers accept as
// an address. Longer ones are refused with server_url_too_long_text().
inline constexpr std::size_t kMaxServerUrlBytes = std::size_t{2} * 1024 * 1024;
std::string server_url_too_long_text();

// The full path of server.json. Computes only: creates and touches nothing.
std::expected<std::filesystem::path, std::string> server_config_path(std::string_view identifier);

// The trimmed server URL in force, or nothing. Never fails: every problem
// with a source counts as that source holding no URL. Reads the environment
// and the file afresh at each call; the text is neither validated nor
// normalised. A file larger than a few MiB cannot hold a URL the store would
// have written and counts as holding none; it is not read.
std::optional<std::string> resolve_server_url(std::string_view identifier);

// Replaces server.json with one holding `url` as its serverUrl, creating the
// folder when needed. Errors are server_url_too_long_text(), the path
// resolver's text or the system's message followed by " (os error N)".
std::expected<void, std::string> save_server_config(std::string_view identifier,
                                                    std::string_view url);

}  // namespace pellix
