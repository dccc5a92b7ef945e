// The application updater: checks the configured endpoints for a newer
// release, downloads it, verifies its minisign signature and writes the
// verified installer into a temporary folder. Nothing touches the disk
// before verification has passed.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/framework/context.h"
#include "platform/updater/build_platform.h"
#include "platform/updater/http.h"
#include "platform/updater/install.h"
#include "platform/updater/manifest.h"
#include "platform/updater/updater_config.h"
#include "platform/updater/version.h"

namespace pellix::updater {

struct Update {
  Version version;
  Download download;
};

// One GET with the given Accept header; http_get unless a test says otherwise.
using Fetch = std::function<std::expected<HttpResponse, std::string>(const std::string& url,
                                                                     std::string_view accept)>;

struct UpdaterState {
  std::string product_name;
  Version current_version;
  BuildPlatform platform;
  TargetOs os = TargetOs::kGnuLinux;
  std::filesystem::path temp_root;  // the system's temporary folder
};

class Updater {
 public:
  // From the registered settings and the application's identity. Fails
  // without endpoints, or when the running executable cannot be found.
  static std::expected<Updater, std::string> build(const framework::AppContext& context);

  Updater(UpdaterConfig config, UpdaterState state, Fetch fetch = {});

  // The endpoints in order: an offered update, none, or the error.
  std::expected<std::optional<Update>, std::string> check() const;

  // Downloads the update into memory, verifies it, and writes the installer
  // into a new temporary folder.
  std::expected<PreparedInstaller, std::string> download_and_prepare(const Update& update) const;

  const UpdaterConfig& config() const { return m_config; }
  const UpdaterState& state() const { return m_state; }

 private:
  UpdaterConfig m_config;
  UpdaterState m_state;
  Fetch m_fetch;
};

inline constexpr std::string_view kNoEndpointsText = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoValidReleaseText =
    "Could not fetch a valid release JSON from the remote";

// Verification on its own, over bytes in memory: the public key and
// signature from Base64, the signature itself, then the signed version.
std::expected<void, std::string> verify_release(std::span<const std::uint8_t> bytes,
                                                const UpdaterConfig& config,
                                                const std::string& signature_base64,
                                                const Version& announced);

}  // namespace pellix::updater
