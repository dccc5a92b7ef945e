#include "platform/framework/gtk/heap_release.h"

#include <malloc.h>

namespace pellix::framework::gtk {
namespace {

// Long enough for the frames drawn after a load (each a window-sized image
// in the cairo renderer) to have come and gone.
constexpr guint kSettledMs = 3000;

guint g_release_timer = 0;

// Each frame of a page and each backing store of a page left behind is a
// window-sized block; freed in the middle of the heap, its pages stay with
// the process (15 MiB and more after the start's two pages) until the heap
// is trimmed. The walk takes about a millisecond on a settled heap.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) {
    return;
  }
  if (g_release_timer != 0) {
    g_source_remove(g_release_timer);
  }
  g_release_timer = g_timeout_add_once(
      kSettledMs,
      [](gpointer) {
        g_release_timer = 0;
        malloc_trim(0);
      },
      nullptr);
}

}  // namespace

void release_heap_after_loads(WebKitWebView* view) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace pellix::framework::gtk
