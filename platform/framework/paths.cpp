/*
 * Works out where the user's configuration, data, cache, state and downloads belong, and the
 * application's own folders below them. Windows is asked for its known folders; elsewhere an XDG
 * variable comes first, then a fixed folder below the home folder, which itself comes from HOME or
 * the user database. The functions only compute paths and create no folder. When no base can be
 * found, the error passes up to the caller unchanged.
 */
#include "platform/framework/paths.h"

#include <optional>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// windows.h must come first.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#else
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>
#endif

namespace pellix::framework {
namespace {

std::unexpected<std::string> unknown_path() {
  return std::unexpected(std::string(kUnknownPath));
}

#ifndef _WIN32

// An absolute folder named by an environment variable. Relative values are
// ignored, as the XDG base directory rules ask: they would make the result
// depend on the working directory.
std::optional<std::filesystem::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    // An empty value counts as unset, so callers go on to their fallback.
    return std::nullopt;
  }
  std::filesystem::path path(value);
  if (!path.is_absolute()) {
    return std::nullopt;
  }
  return path;
}

// The home folder from the user database, for processes started without HOME.
std::optional<std::filesystem::path> home_from_passwd() {
  // sysconf gives -1 when the system names no size, hence the starting value of 4096.
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means that the entry did not fit. The buffer doubles until it holds 1 MiB, eight
    // times from 4096; a further ERANGE then ends in the failure below, so the loop cannot run for
    // ever.
    if (rc == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves found null.
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) {
      return std::nullopt;
    }
    // pw_dir points into the buffer, so the path takes its own copy before the buffer goes.
    std::filesystem::path path(found->pw_dir);
    if (!path.is_absolute()) {
      return std::nullopt;
    }
    return path;
  }
}

// $HOME when it is absolute, else the user database's home folder.
std::optional<std::filesystem::path> home_folder() {
  if (auto home = absolute_from_env("HOME")) {
    return home;
  }
  return home_from_passwd();
}

// The XDG_DOWNLOAD_DIR line of xdg-user-dirs' file, read as xdg-user-dirs
// writes it: XDG_DOWNLOAD_DIR="$HOME/Downloads" or ="/an/absolute/path".
std::optional<std::filesystem::path> configured_download_dir(const std::filesystem::path& file,
                                                             const std::filesystem::path& home) {
  // A file that is missing or cannot be read yields no lines, and so no folder.
  std::ifstream in(file);
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(in, line);) {
    std::string_view rest(line);
    const auto skip_blanks = [&] {
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
        rest.remove_prefix(1);
      }
    };
    skip_blanks();
    if (!rest.starts_with(kKey)) {
      continue;
    }
    rest.remove_prefix(kKey.size());
    skip_blanks();
    // This also turns away longer names that merely begin with the key, such as XDG_DOWNLOAD_DIRS.
    // Commented lines have already failed the key test, since they start with "#".
    if (!rest.starts_with('=')) {
      continue;
    }
    rest.remove_prefix(1);
    skip_blanks();
    if (!rest.starts_with('"')) {
      continue;
    }
    rest.remove_prefix(1);
    // The search runs from the end, so whatever follows the last quote on the line is ignored.
    const std::size_t close = rest.rfind('"');
    if (close == std::string_view::npos) {
      continue;
    }
    rest = rest.substr(0, close);
    bool below_home = false;
    // "$HOME/Downloads" leaves "Downloads", "$HOME" alone leaves nothing, and "$HOMEWORK/x" is
    // skipped as another variable. The slash has to go as well: appending a path that starts with
    // one would replace the home folder instead of extending it.
    if (rest.starts_with("$HOME")) {
      rest.remove_prefix(5);
      below_home = true;
      if (rest.starts_with('/')) {
        rest.remove_prefix(1);
      } else if (!rest.empty()) {
        continue;
      }
    } else if (!rest.starts_with('/')) {
      continue;
    }
    // "/data/dl/" becomes "/data/dl"; the size test keeps a lone "/" from becoming empty.
    while (rest.size() > 1 && rest.ends_with('/')) {
      rest.remove_suffix(1);
    }
    // The last line that sets it counts, as in a shell.
    found = below_home ? home / std::filesystem::path(rest) : std::filesystem::path(rest);
  }
  return found;
}

#else

// A folder the system knows by its id.
std::expected<std::filesystem::path, std::string> known_folder(REFKNOWNFOLDERID id) {
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer must be freed whether or not the call succeeded.
  std::filesystem::path path;
  // Decided before the buffer is freed, because raw must not be looked at afterwards. The path
  // holds its own copy by then.
  bool ok = SUCCEEDED(hr) && raw != nullptr;
  if (ok) {
    path = std::filesystem::path(raw);
  }
  CoTaskMemFree(raw);
  if (!ok) {
    return unknown_path();
  }
  return path;
}

#endif

}  // namespace

std::expected<std::filesystem::path, std::string> user_folder(UserFolder folder) {
#ifdef _WIN32
  // Configuration and data go to the roaming folder, which can follow the user between machines;
  // cache and state stay on this one.
  const bool roaming = folder == UserFolder::kConfig || folder == UserFolder::kData;
  return known_folder(roaming ? FOLDERID_RoamingAppData : FOLDERID_LocalAppData);
#else
  struct Rule {
    const char* variable;
    const char* below_home;
  };
  static constexpr Rule kRules[] = {
      {"XDG_CONFIG_HOME", ".config"},
      {"XDG_DATA_HOME", ".local/share"},
      {"XDG_CACHE_HOME", ".cache"},
      {"XDG_STATE_HOME", ".local/state"},
  };
  // The enumerator's value picks the row, so the rows must keep the order of UserFolder, and a new
  // enumerator needs a row of its own.
  const Rule& rule = kRules[static_cast<int>(folder)];
  // A folder from the variable is used as it stands, without looking up the home folder. With
  // XDG_CACHE_HOME unset and the home folder /home/user, the cache folder is /home/user/.cache.
  if (auto base = absolute_from_env(rule.variable)) {
    return *base;
  }
  if (auto home = home_folder()) {
    return *home / rule.below_home;
  }
  return unknown_path();
#endif
}

// Outside Windows this is the configuration folder, not the one XDG_DATA_HOME names.
std::expected<std::filesystem::path, std::string> roaming_data_dir() {
  return user_folder(UserFolder::kConfig);
}

std::expected<std::filesystem::path, std::string> download_dir() {
#ifdef _WIN32
  return known_folder(FOLDERID_Downloads);
#else
  // Needed even when the configured folder is absolute: it expands "$HOME", is compared with the
  // result and carries the default.
  auto home = home_folder();
  if (!home) {
    return unknown_path();
  }
  if (auto config = user_folder(UserFolder::kConfig)) {
    if (auto configured = configured_download_dir(*config / "user-dirs.dirs", *home)) {
      std::error_code error;
      // xdg-user-dirs points an entry at the home folder to switch it off, so that value leads to
      // the default. The comparison is by file identity, which sees through symbolic links. A
      // configured folder that does not exist makes it fail and return false, and is then returned
      // as configured.
      if (!std::filesystem::equivalent(*configured, *home, error)) {
        return *configured;
      }
    }
  }
  return *home / "Downloads";
#endif
}

std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier) {
  auto base = roaming_data_dir();
  if (!base) {
    return std::unexpected(std::move(base.error()));
  }
  // The identifier must be relative, as an absolute path would replace the base.
  return *base / std::filesystem::path(identifier);
}

std::expected<std::filesystem::path, std::string> app_state_dir(std::string_view identifier) {
  // On Windows this is the local folder, so state and configuration have different parents there
  // too.
  auto base = user_folder(UserFolder::kState);
  if (!base) {
    return std::unexpected(std::move(base.error()));
  }
  return *base / std::filesystem::path(identifier);
}

}  // namespace pellix::framework
