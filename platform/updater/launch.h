// Starting a prepared installer, per operating system. On success the
// caller ends the process: the installer replaces the running shell. On
// Windows the launch step ends it itself, with status 0, and never returns
// success, so `before_launch` must hold the whole clean-up before exit.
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
