// The updater's settings: the JSON object under plugins.updater of the
// application configuration, read and checked when the application is
// built (the shell's plugin for it) and again for each check. Unknown keys are ignored; every key
// but `pubkey` has a default.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::updater {

enum class InstallMode { kBasicUi, kQuiet, kPassive };

struct WindowsSettings {
  std::vector<std::string> installer_args;
  InstallMode install_mode = InstallMode::kPassive;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // as configured, tried in order
  std::string pubkey;                  // Base64 of a minisign public-key file
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
  WindowsSettings windows;

  bool has_dangerous_option() const {
    return dangerous_insecure_transport_protocol || dangerous_accept_invalid_certs ||
           dangerous_accept_invalid_hostnames;
  }
};

inline constexpr std::string_view kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";

std::expected<UpdaterConfig, std::string> read_updater_config(std::string_view json_text);

}  // namespace pellix::updater
