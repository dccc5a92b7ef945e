// Per-user folders.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pellix::framework {

inline constexpr std::string_view kUnknownPath = "unknown path";

// The user's roaming application-data folder: FOLDERID_RoamingAppData on
// Windows; on Linux the XDG config folder ($XDG_CONFIG_HOME when absolute,
// else $HOME/.config). Fails with "unknown path".
std::expected<std::filesystem::path, std::string> roaming_data_dir();

// roaming_data_dir() joined with the application identifier.
std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier);

// The application's folder for state that outlives a run but is not worth
// keeping with the settings: on Linux the XDG state folder
// ($XDG_STATE_HOME when absolute, else $HOME/.local/state), on Windows
// FOLDERID_LocalAppData; joined with the identifier. Fails with "unknown
// path".
std::expected<std::filesystem::path, std::string> app_state_dir(std::string_view identifier);

}  // namespace pellix::framework
