/*
 * Picks the catalogue folder from path text alone, then starts the translations with it. The
 * choice gets each path as an argument, and only the start function asks the system where the
 * executable is.
 */
#include "src/shell/translations.h"

#include <filesystem>
#include <system_error>

#include "platform/text/i18n.h"

namespace pellix {

std::string locale_folder_for(std::string_view executable, std::string_view build_tree,
                              std::string_view build_locale_folder,
                              std::string_view installed_relative,
                              std::string_view installed_fallback) {
  std::string tree(build_tree);
  // The boundary check below looks for a slash right after the prefix, so `/b/` must first become
  // `/b`.
  while (tree.size() > 1 && tree.ends_with('/')) {
    tree.pop_back();
  }
  // The slash test keeps `/build2/app` out of the tree `/build`.
  const bool in_build_tree = !tree.empty() && executable.size() > tree.size() &&
                             executable.starts_with(tree) && executable[tree.size()] == '/';
  if (in_build_tree) {
    return std::string(build_locale_folder);
  }
  if (executable.empty() || !executable.starts_with('/')) {
    return std::string(installed_fallback);
  }
  // `/opt/p/bin/app` with `../share/locale` gives `/opt/p/share/locale`; the disk is not
  // consulted.
  const std::filesystem::path folder = std::filesystem::path(executable).parent_path();
  return (folder / std::filesystem::path(installed_relative)).lexically_normal().string();
}

void start_shell_translations() {
  std::error_code error;
  // The running executable itself, links resolved: a symbolic link in the
  // build tree to an installed copy still finds the installed catalogues.
  const std::filesystem::path executable = std::filesystem::canonical("/proc/self/exe", error);
  // A failed lookup passes an empty path, which leads to the fallback folder.
  text::start_translations(locale_folder_for(
      error ? std::string() : executable.string(), PELLIX_BUILD_TREE, PELLIX_BUILD_LOCALE_DIR,
      PELLIX_LOCALE_DIR_FROM_BINARY, PELLIX_INSTALLED_LOCALE_DIR));
}

}  // namespace pellix
