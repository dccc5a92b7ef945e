// The setup step, run once after the configured windows exist.
#pragma once

#include <expected>
#include <string>

#include "platform/framework/framework.h"

namespace pellix {

// Moves the main window to the server in force, then installs the
// application menu. The menu's error, if any, is the step's error.
std::expected<void, std::string> setup_shell(framework::App& app);

}  // namespace pellix
