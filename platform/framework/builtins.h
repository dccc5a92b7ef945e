// The built-in commands that the permission layer can admit.
#pragma once

#include <optional>
#include <string_view>

#include "platform/framework/framework.h"

namespace pellix::framework {

// The result of an allowed built-in command, or nothing if the framework
// offers no such command.
std::optional<CommandResult> run_builtin(const AppContext& context, std::string_view command);

}  // namespace pellix::framework
