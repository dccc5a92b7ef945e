#include "platform/framework/gtk/print_dialog.h"

#include <gtk/gtk.h>

#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {
namespace {

void on_toplevels_changed(GListModel* toplevels, guint position, guint, guint added, gpointer) {
  // The type is looked up by name: its own macros belong to GTK's deprecated
  // dialog API.
  const GType print_dialog = g_type_from_name("GtkPrintUnixDialog");
  if (print_dialog == 0) {
    return;
  }
  for (guint i = position; i < position + added; ++i) {
    auto item = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
    if (item && G_TYPE_CHECK_INSTANCE_TYPE(item.get(), print_dialog)) {
      gtk_window_set_hide_on_close(GTK_WINDOW(item.get()), TRUE);
    }
  }
}

}  // namespace

void hide_print_dialogs_on_close() {
  g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(on_toplevels_changed),
                   nullptr);
}

}  // namespace pellix::framework::gtk
