/*
 * Moves the callable to the heap, where GLib's default main context runs it once and the destroy
 * callback frees it, run or not.
 */
#include "platform/framework/gtk/ui_thread.h"

#include <glib.h>

namespace pellix::framework::gtk {

void run_on_ui_thread(std::function<void()> work) {
  using Work = std::function<void()>;
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Work*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace pellix::framework::gtk
