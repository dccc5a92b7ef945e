#include "platform/browser/gtk/desktop_launch.h"

#include <gtk/gtk.h>

#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {
namespace {

constexpr const char* kBackendVariable = "GNOTIFICATION_BACKEND";
constexpr const char* kFreedesktop = "freedesktop";

// Whether the variable is set by the shell rather than by the user; the
// programs the shell starts do not inherit the shell's own setting.
bool g_set_by_us = false;

}  // namespace

void prefer_freedesktop_notifications() {
  if (g_getenv(kBackendVariable) == nullptr && !g_file_test("/.flatpak-info", G_FILE_TEST_EXISTS)) {
    g_setenv(kBackendVariable, kFreedesktop, TRUE);
    g_set_by_us = true;
  }
}

bool freedesktop_notifications() {
  return g_strcmp0(g_getenv(kBackendVariable), kFreedesktop) == 0;
}

namespace {

// The desktop may have no handler for the address, or one that fails: the
// page has nothing to learn of it, the log has.
void on_launched(GObject*, GAsyncResult* result, gpointer) {
  GErrorPtr error;
  if (!g_app_info_launch_default_for_uri_finish(result, error.out())) {
    g_debug("no default handler opened the address: %s",
            error ? error->message : "no reason given");
  }
}

}  // namespace

void launch_default_handler(const std::string& uri) {
  GObjectPtr<GAppLaunchContext> context;
  if (GdkDisplay* display = gdk_display_get_default()) {
    context = GObjectPtr<GAppLaunchContext>::adopt(
        G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
  } else {
    context = GObjectPtr<GAppLaunchContext>::adopt(g_app_launch_context_new());
  }
  if (g_set_by_us) {
    g_app_launch_context_unsetenv(context.get(), kBackendVariable);
  }
  g_app_info_launch_default_for_uri_async(uri.c_str(), context.get(), nullptr, on_launched,
                                          nullptr);
}

}  // namespace pellix::browser::gtk
