// Per-user folders: the one place that knows where the user's
// configuration, data, cache, state and downloads go on each system.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pellix::framework {

inline constexpr std::string_view kUnknownPath = "unknown path";

// The user's base folders. On Linux the XDG base folders: the variable when
// it names an absolute folder (relative values are ignored, as the XDG rules
// ask: they would make the result depend on the working directory), else the
// usual place under the home folder ($HOME when absolute, else the user
// database's). On Windows FOLDERID_RoamingAppData for configuration and data,
// FOLDERID_LocalAppData for cache and state. Each fails with "unknown path".
enum class UserFolder {
  kConfig,  // $XDG_CONFIG_HOME, ~/.config
  kData,    // $XDG_DATA_HOME, ~/.local/share
  kCache,   // $XDG_CACHE_HOME, ~/.cache
  kState,   // $XDG_STATE_HOME, ~/.local/state
};
std::expected<std::filesystem::path, std::string> user_folder(UserFolder folder);

// The configuration folder, which Windows calls the roaming application data.
std::expected<std::filesystem::path, std::string> roaming_data_dir();

// The user's downloads folder. On Linux xdg-user-dirs' DOWNLOAD entry (in
// user-dirs.dirs of the configuration folder); when it is not set, or set
// to the home folder itself (xdg-user-dirs' way of saying "none"),
// ~/Downloads. On Windows FOLDERID_Downloads.
std::expected<std::filesystem::path, std::string> download_dir();

// roaming_data_dir() joined with the application identifier.
std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier);

// The application's folder for state that outlives a run but is not worth
// keeping with the settings: user_folder(UserFolder::kState) joined with the
// identifier.
std::expected<std::filesystem::path, std::string> app_state_dir(std::string_view identifier);

}  // namespace pellix::framework
