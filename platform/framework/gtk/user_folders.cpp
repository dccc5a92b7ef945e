#include "platform/framework/gtk/user_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/framework/paths.h"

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
    UserFolder folder;
  };
  static constexpr Folder kFolders[] = {
      {"configuration", UserFolder::kConfig},
      {"data", UserFolder::kData},
      {"cache", UserFolder::kCache},
  };
  for (const auto& folder : kFolders) {
    const auto path = user_folder(folder.folder);
    if (path && !is_or_can_be_folder(*path)) {
      return std::unexpected(std::string("cannot start the web view: the user's ") + folder.kind +
                             " folder " + path->string() + " is not a folder");
    }
  }
  return {};
}

}  // namespace pellix::framework::gtk
