// Linux: the Debian package is opened with the desktop's default application
// for its content type (a software centre or package installer), through GIO.
#include <gio/gio.h>

#include "platform/system/glib_ptr.h"
#include "platform/updater/launch.h"

namespace pellix::updater {
namespace {

template <typename T>
using Owned = GObjectPtr<T>;

std::string take_error(GError* raw) {
  const GErrorPtr error(raw);
  return error ? std::string(error->message) : std::string("unknown GIO error");
}

}  // namespace

std::expected<void, std::string> launch_installer(const PreparedInstaller& installer,
                                                  const UpdaterConfig&,
                                                  const std::function<void()>& before_launch) {
  if (installer.format != InstallerFormat::kDeb) {
    return std::unexpected(std::string(kInvalidFormatText));
  }
  Owned<GFile> file(g_file_new_for_path(installer.installer.c_str()));
  GError* error = nullptr;
  // The type as the desktop sees the file: its name and its first bytes.
  Owned<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                          G_FILE_QUERY_INFO_NONE, nullptr, &error));
  if (!info) {
    return std::unexpected(take_error(error));
  }
  const char* content_type = g_file_info_get_content_type(info.get());
  Owned<GAppInfo> handler(
      content_type != nullptr ? g_app_info_get_default_for_type(content_type, FALSE) : nullptr);
  if (!handler) {
    return std::unexpected(std::string(kNoHandlerText));
  }
  if (before_launch) {
    before_launch();
  }
  GList files = {file.get(), nullptr, nullptr};
  if (!g_app_info_launch(handler.get(), &files, nullptr, &error)) {
    return std::unexpected(take_error(error));
  }
  return {};
}

}  // namespace pellix::updater
