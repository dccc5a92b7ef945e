#include "platform/framework/gtk/user_folders.h"

#include <glib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace pellix::framework::gtk {
namespace {

// Whether `path` is a folder, or is missing below a folder (it is then made
// when needed). Other failures to look (permissions) are left to the code
// that uses the folder: nothing is guessed here.
bool is_or_can_be_folder(std::filesystem::path path) {
  for (;;) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
      return S_ISDIR(info.st_mode);
    }
    if (errno == ENOTDIR) {
      return false;  // a part of the path is not a folder
    }
    if (errno != ENOENT || !path.has_relative_path()) {
      return true;
    }
    std::filesystem::path parent = path.parent_path();
    if (parent == path || parent.empty()) {
      return true;
    }
    path = std::move(parent);
  }
}

}  // namespace

std::expected<void, std::string> check_user_folders() {
  struct Folder {
    const char* kind;
    const char* path;
  };
  const Folder folders[] = {
      {"configuration", g_get_user_config_dir()},
      {"data", g_get_user_data_dir()},
      {"cache", g_get_user_cache_dir()},
  };
  for (const auto& folder : folders) {
    if (folder.path != nullptr && !is_or_can_be_folder(folder.path)) {
      return std::unexpected(std::string("cannot start the web view: the user's ") + folder.kind +
                             " folder " + folder.path + " is not a folder");
    }
  }
  return {};
}

}  // namespace pellix::framework::gtk
