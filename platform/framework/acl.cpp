/*
 * Resolves a JSON permission grant into the built-in commands it allows, then answers for each
 * call whether it may run. parse_permissions expands permission names through a fixed table once,
 * so admit only does set lookups on the result. Parsing is strict: the first unexpected value
 * rejects the whole grant with an error text and no table is returned. route_call in the bridge
 * acts on the Admission and sends the refusal texts built here.
 */
#include "platform/framework/acl.h"

#include <map>
#include <nlohmann/json.hpp>

namespace pellix::framework {
namespace {

// The built-in commands this framework offers, by permission set. Only the
// application information group is offered; the other core sets exist so
// that a grant naming them resolves, and allow nothing here.
const std::map<std::string, std::vector<std::string>, std::less<>>& permission_sets() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> sets = {
      {"core:app:default", {"core.app.name", "core.app.version", "core.app.identifier"}},
      {"core:event:default", {}},
      {"core:image:default", {}},
      {"core:menu:default", {}},
      {"core:path:default", {}},
      {"core:resources:default", {}},
      {"core:tray:default", {}},
      {"core:webview:default", {}},
      {"core:window:default", {}},
  };
  return sets;
}

// "core:default" is the union of the nine default sets above.
std::vector<std::string> expand(std::string_view permission) {
  if (permission == "core:default") {
    std::vector<std::string> all;
    for (const auto& [name, commands] : permission_sets()) {
      all.insert(all.end(), commands.begin(), commands.end());
    }
    return all;
  }
  auto it = permission_sets().find(permission);
  return it == permission_sets().end() ? std::vector<std::string>{} : it->second;
}

// Must be asked before expand, which returns an empty list both for an unknown name and for a
// known set that allows nothing.
bool known_permission(std::string_view permission) {
  return permission == "core:default" || permission_sets().contains(permission);
}

}  // namespace

std::expected<PermissionTable, std::string> parse_permissions(std::string_view json_text) {
  using Json = nlohmann::json;
  // With exceptions off, bad JSON comes back as a discarded value, which the next check turns into
  // an error.
  Json root = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) {
    return std::unexpected("the permission grant is not a JSON object");
  }
  Grant grant;
  auto windows = root.find("windows");
  if (windows == root.end() || !windows->is_array() || windows->empty()) {
    return std::unexpected("the permission grant must name its windows");
  }
  for (const auto& window : *windows) {
    if (!window.is_string() || window.get<std::string>().empty()) {
      return std::unexpected("the permission grant's windows must be labels");
    }
    grant.windows.insert(window.get<std::string>());
  }
  auto local = root.find("local");
  if (local == root.end() || !local->is_boolean() || !local->get<bool>()) {
    return std::unexpected("the permission grant must be for local pages");
  }
  // The mere presence of the key is refused, even with a null or empty value.
  if (root.contains("remote")) {
    return std::unexpected("the permission grant must not grant remote pages anything");
  }
  auto permissions = root.find("permissions");
  if (permissions == root.end() || !permissions->is_array()) {
    return std::unexpected("the permission grant must list its permissions");
  }
  for (const auto& permission : *permissions) {
    if (!permission.is_string() || !known_permission(permission.get<std::string>())) {
      return std::unexpected("unknown permission " + permission.dump());
    }
    for (auto& command : expand(permission.get<std::string>())) {
      // The set absorbs duplicates, so listing "core:default" beside "core:app:default" still
      // yields three commands.
      grant.commands.insert(std::move(command));
    }
  }
  PermissionTable table;
  table.grants.push_back(std::move(grant));
  return table;
}

Admission admit(const PermissionTable& table, std::string_view command,
                std::string_view window_label, PageOrigin origin) {
  // The origin is tested first, so a remote page is refused application commands as well as
  // built-in ones.
  if (origin != PageOrigin::kLocal) {
    return Admission::kRefuse;
  }
  if (!command.starts_with(kBuiltinPrefix)) {
    return Admission::kRunAppCommand;
  }
  for (const auto& grant : table.grants) {
    // One grant must hold both the window and the command; a window from one grant never combines
    // with a command from another.
    if (grant.windows.contains(window_label) && grant.commands.contains(command)) {
      return Admission::kRunBuiltin;
    }
  }
  return Admission::kRefuse;
}

// route_call also sends this text when an admitted built-in yields no result, so the page sees the
// same answer in both cases.
std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

}  // namespace pellix::framework
