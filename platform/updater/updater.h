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
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/updater/build_platform.h"
#include "platform/updater/http.h"
#include "platform/updater/install.h"
#include "platform/updater/manifest.h"
#include "platform/updater/release_verifier.h"
#include "platform/updater/updater_config.h"
#include "platform/updater/version.h"

namespace pellix::updater {

struct Update {
  Version version;
  Download download;
};

// The most an endpoint's manifest may be: a release manifest is a few
// hundred bytes; an endless one must not fill the memory.
inline constexpr std::uint64_t kMaxManifestBytes = 4u * 1024u * 1024u;
// The most a download may be (and less when the server announces a smaller
// length: the body ends there). It is held in memory whole.
inline constexpr std::uint64_t kMaxDownloadBytes = 512u * 1024u * 1024u;
// A transfer slower than this, over the stall time (30 s unless set), has
// stalled: a server dripping bytes must not hold a check open for ever.
inline constexpr long kStallBytes = 1024;

// Who the running application is, as its configuration names it.
struct ApplicationIdentity {
  std::string product_name;
  std::string version;  // semantic version of the running build
};

struct UpdaterState {
  std::string product_name;
  Version current_version;
  BuildPlatform platform;
  TargetOs os = TargetOs::kGnuLinux;
  std::filesystem::path temp_root;  // the system's temporary folder
};

class Updater {
 public:
  // From the updater's settings (the JSON text the configuration holds for
  // it) and the application's identity. Fails on a bad setting, without
  // endpoints, or when the running executable cannot be found.
  static std::expected<Updater, std::string> build(std::string_view settings_json,
                                                   const ApplicationIdentity& identity);

  Updater(UpdaterConfig config, UpdaterState state);

  // The endpoints in order: an offered update, none, or the error. A stop
  // requested through `stop` ends the transfer under way with an error.
  std::expected<std::optional<Update>, std::string> check(std::stop_token stop = {}) const;

  // Downloads the update into memory, verifies it, and writes the installer
  // into a new temporary folder.
  std::expected<PreparedInstaller, std::string> download_and_prepare(
      const Update& update, std::stop_token stop = {}) const;

  // How long a transfer may stay below kStallBytes a second (or without a
  // connection) before it counts as stalled.
  void set_stall_seconds(long seconds) { m_stall_seconds = seconds; }

  const UpdaterConfig& config() const { return m_config; }
  const UpdaterState& state() const { return m_state; }

 private:
  std::expected<HttpResponse, std::string> get(const std::string& url, std::string_view accept,
                                               std::uint64_t max_body, std::stop_token stop,
                                               const BodyObserver& observe = {}) const;

  UpdaterConfig m_config;
  UpdaterState m_state;
  long m_stall_seconds = 30;
};

inline constexpr std::string_view kNoEndpointsText = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoValidReleaseText =
    "Could not fetch a valid release JSON from the remote";

}  // namespace pellix::updater
