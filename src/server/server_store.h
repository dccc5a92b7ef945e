// Which server URL is in force: the PELLIX_SERVER_URL environment variable
// when it holds text, else the serverUrl of server.json in the user's
// application configuration folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pellix {

// The folder under the roaming application-data folder that holds the
// settings. It must stay equal to the identifier in config/app.json; a unit
// test compares the two.
inline constexpr std::string_view kAppIdentifier = "com.pellix.desktop";

inline constexpr std::string_view kServerUrlVariable = "PELLIX_SERVER_URL";

// The full path of server.json. Computes only: creates and touches nothing.
std::expected<std::filesystem::path, std::string> server_config_path();

// The trimmed server URL in force, or nothing. Never fails: every problem
// with a source counts as that source holding no URL. Reads the environment
// and the file afresh at each call; the text is neither validated nor
// normalised.
std::optional<std::string> resolve_server_url();

// Replaces server.json with one holding `url` as its serverUrl, creating the
// folder when needed. Errors are the path resolver's text or the system's
// message followed by " (os error N)".
std::expected<void, std::string> save_server_config(std::string_view url);

}  // namespace pellix
