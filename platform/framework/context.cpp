/*
 * Parses the configuration, then the permissions, then checks that /index.html is packaged, and
 * reports the first failure. The context is filled only after all three have passed, so a caller
 * gets a complete context or an error, never a partial one.
 */
#include "platform/framework/context.h"

namespace pellix::framework {

std::expected<AppContext, std::string> build_context(const EmbeddedContext& embedded) {
  AppContext context;
  auto config = parse_app_config(embedded.config_json);
  if (!config) {
    return std::unexpected("invalid configuration: " + config.error());
  }
  auto permissions = parse_permissions(embedded.permissions_json);
  if (!permissions) {
    return std::unexpected("invalid permission grant: " + permissions.error());
  }
  if (embedded.assets.find("/index.html") == nullptr) {
    return std::unexpected("the packaged assets have no /index.html");
  }
  context.config = std::move(*config);
  context.permissions = std::move(*permissions);
  context.assets = embedded.assets;
  return context;
}

}  // namespace pellix::framework
