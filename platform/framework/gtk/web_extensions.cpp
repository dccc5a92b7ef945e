/*
 * Finds the folder with the web process extension and points WebKit's default context at it. The
 * running executable's path leads first to the installed folder, then, under conditions, to the
 * build tree's; failures come back as error text.
 */
#include "platform/framework/gtk/web_extensions.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <system_error>

#include "platform/framework/gtk/bridge_script.h"

namespace pellix::framework::gtk {
namespace {

bool holds_extension(const std::filesystem::path& dir) {
  std::error_code error;
  return std::filesystem::is_regular_file(dir / std::string(kExtensionFile), error);
}

// Compares whole path components, not characters: "/src/build2/shell" is not inside "/src/build",
// since "build2" differs from "build".
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& dir) {
  auto [end, at] = std::mismatch(dir.begin(), dir.end(), path.begin(), path.end());
  return end == dir.end();
}

}  // namespace

std::expected<std::filesystem::path, std::string> web_extensions_dir_for(
    const std::filesystem::path& executable, const std::filesystem::path& installed_relative,
    const std::filesystem::path& build_tree, const std::filesystem::path& build_dir) {
  // For example, "/opt/bin/shell" with "../lib/ext" gives "/opt/lib/ext". Normalising works on the
  // text alone and does not look at the disk.
  const std::filesystem::path installed =
      (executable.parent_path() / installed_relative).lexically_normal();
  if (holds_extension(installed)) {
    return installed;
  }
  // The empty check is needed because an empty path has no components to mismatch, so is_inside()
  // would accept every executable.
  if (!build_tree.empty() &&
      is_inside(executable.lexically_normal(), build_tree.lexically_normal()) &&
      holds_extension(build_dir)) {
    return build_dir;
  }
  return std::unexpected("the web process extension " + std::string(kExtensionFile) +
                         " is missing from " + installed.string());
}

std::expected<void, std::string> use_web_extensions() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    return std::unexpected("cannot find the running executable: " + error.message());
  }
  auto dir = web_extensions_dir_for(executable, PELLIX_WEB_EXTENSIONS_RELATIVE, PELLIX_BUILD_TREE,
                                    PELLIX_BUILD_WEB_EXTENSIONS_DIR);
  if (!dir) {
    return std::unexpected(dir.error());
  }
  webkit_web_context_set_web_process_extensions_directory(webkit_web_context_get_default(),
                                                          dir->c_str());
  return {};
}

}  // namespace pellix::framework::gtk
