// The permission layer: decides, before anything runs, whether a page may make
// a command call. The caller is identified by the native side (the window's
// label and whether its committed page is on the local origin), never by
// anything the page sends.
#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::framework {

// Built-in commands are named "core.<group>.<command>"; every other name is
// left to the application's command handler.
inline constexpr std::string_view kBuiltinPrefix = "core.";

struct Grant {
  std::set<std::string, std::less<>> windows;
  bool local_pages_only = true;
  std::set<std::string, std::less<>> commands;  // resolved built-in commands
};

struct PermissionTable {
  std::vector<Grant> grants;
};

// Parses the grant file and resolves its permission sets to built-in
// commands.
std::expected<PermissionTable, std::string> parse_permissions(std::string_view json_text);

enum class PageOrigin { kLocal, kRemote };

enum class Admission {
  kRunBuiltin,     // an allowed built-in command
  kRunAppCommand,  // hand to the application's command handler
  kRefuse,         // "Command X not allowed by ACL"
};

Admission admit(const PermissionTable& table, std::string_view command,
                std::string_view window_label, PageOrigin origin);

std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace pellix::framework
