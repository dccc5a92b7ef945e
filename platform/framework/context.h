// The application context: built once per process before anything else and
// read-only afterwards.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/framework/acl.h"
#include "platform/framework/assets.h"
#include "platform/framework/config.h"

namespace pellix::framework {

struct AppContext {
  AppConfig config;
  Assets assets;
  PermissionTable permissions;
};

struct EmbeddedContext {
  std::string_view config_json;
  std::string_view permissions_json;
  Assets assets;
};

std::expected<AppContext, std::string> build_context(const EmbeddedContext& embedded);

}  // namespace pellix::framework
