#include "platform/framework/paths.h"

#include <optional>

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
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && buffer.size() < (1U << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr || found->pw_dir == nullptr) {
      return std::nullopt;
    }
    std::filesystem::path path(found->pw_dir);
    if (!path.is_absolute()) {
      return std::nullopt;
    }
    return path;
  }
}

#endif

}  // namespace

std::expected<std::filesystem::path, std::string> roaming_data_dir() {
#ifdef _WIN32
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer must be freed whether or not the call succeeded.
  std::filesystem::path path;
  bool ok = SUCCEEDED(hr) && raw != nullptr;
  if (ok) {
    path = std::filesystem::path(raw);
  }
  CoTaskMemFree(raw);
  if (!ok) {
    return unknown_path();
  }
  return path;
#else
  if (auto config_home = absolute_from_env("XDG_CONFIG_HOME")) {
    return *config_home;
  }
  if (auto home = absolute_from_env("HOME")) {
    return *home / ".config";
  }
  if (auto home = home_from_passwd()) {
    return *home / ".config";
  }
  return unknown_path();
#endif
}

std::expected<std::filesystem::path, std::string> app_config_dir(std::string_view identifier) {
  auto base = roaming_data_dir();
  if (!base) {
    return std::unexpected(std::move(base.error()));
  }
  return *base / std::filesystem::path(identifier);
}

std::expected<std::filesystem::path, std::string> app_state_dir(std::string_view identifier) {
#ifdef _WIN32
  PWSTR raw = nullptr;
  HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &raw);
  std::filesystem::path path;
  bool ok = SUCCEEDED(hr) && raw != nullptr;
  if (ok) {
    path = std::filesystem::path(raw);
  }
  CoTaskMemFree(raw);
  if (!ok) {
    return unknown_path();
  }
  return path / std::filesystem::path(identifier);
#else
  if (auto state_home = absolute_from_env("XDG_STATE_HOME")) {
    return *state_home / std::filesystem::path(identifier);
  }
  std::optional<std::filesystem::path> home = absolute_from_env("HOME");
  if (!home) {
    home = home_from_passwd();
  }
  if (!home) {
    return unknown_path();
  }
  return *home / ".local" / "state" / std::filesystem::path(identifier);
#endif
}

}  // namespace pellix::framework
