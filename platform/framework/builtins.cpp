/*
 * Answers three exact command names with strings from the configuration's identity; a name that
 * matches none gives nullopt, which a caller can tell from an error.
 */
#include "platform/framework/builtins.h"

namespace pellix::framework {

std::optional<CommandResult> run_builtin(const AppContext& context, std::string_view command) {
  const auto& identity = context.config.identity;
  if (command == "core.app.name") {
    return Json(identity.product_name);
  }
  if (command == "core.app.version") {
    return Json(identity.version);
  }
  if (command == "core.app.identifier") {
    return Json(identity.identifier);
  }
  return std::nullopt;
}

}  // namespace pellix::framework
