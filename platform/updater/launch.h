// Starting a prepared installer, per operating system. On success the
// caller ends the application the orderly way, with status 0, on every
// system: the installer replaces the running shell.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "platform/updater/install.h"
#include "platform/updater/updater_config.h"

namespace pellix::updater {

// Runs `before_launch` (the application's clean-up before exit), then starts
// the installer. Linux: a Debian package goes to the desktop's default
// application for its type, as opening it in the file manager would.
std::expected<void, std::string> launch_installer(const PreparedInstaller& installer,
                                                  const UpdaterConfig& config,
                                                  const std::function<void()>& before_launch);

inline constexpr std::string_view kNoHandlerText =
    "no application is associated with the installer";

}  // namespace pellix::updater
