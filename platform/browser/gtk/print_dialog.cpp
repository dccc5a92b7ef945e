#include "platform/browser/gtk/print_dialog.h"

#include <gtk/gtk.h>

namespace pellix::browser::gtk {
namespace {

// Looked up by name: its own macros belong to GTK's deprecated dialog API,
// and the type exists only once a print dialog was made.
GType print_dialog_type() {
  return g_type_from_name("GtkPrintUnixDialog");
}

void keep_modeless(GtkWindow* dialog, GParamSpec*, gpointer) {
  if (gtk_window_get_modal(dialog)) {
    gtk_window_set_modal(dialog, FALSE);
  }
}

// Workaround: WebKitGTK 2.50 destroys its print dialog twice when the dialog
// is closed rather than answered (by the window manager's close button or by
// Escape): once on the "delete" answer GTK gives for a close, and once more
// when it is done printing, by then on a window that is gone (a GTK critical).
// A close of a print dialog is turned into its Cancel button, the answer
// WebKit handles soundly. No upstream report is known to us; remove this once
// a closed print dialog no longer raises the critical.
gboolean on_print_dialog_close(GtkWindow* dialog, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return TRUE;  // the answer closes it
}

void on_toplevels_changed(GListModel* toplevels, guint position, guint, guint added, gpointer) {
  const GType print_dialog = print_dialog_type();
  if (print_dialog == 0) {
    return;
  }
  for (guint i = position; i < position + added; ++i) {
    gpointer item = g_list_model_get_item(toplevels, i);
    if (item != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(item, print_dialog)) {
      gtk_window_set_hide_on_close(GTK_WINDOW(item), TRUE);
      // The application's shortcuts (Quit) work in it as in the window.
      if (GApplication* application = g_application_get_default();
          GTK_IS_APPLICATION(application)) {
        gtk_window_set_application(GTK_WINDOW(item), GTK_APPLICATION(application));
      }
      g_signal_connect(item, "notify::modal", G_CALLBACK(keep_modeless), nullptr);
      g_signal_connect(item, "close-request", G_CALLBACK(on_print_dialog_close), nullptr);
      keep_modeless(GTK_WINDOW(item), nullptr, nullptr);
    }
    if (item != nullptr) {
      g_object_unref(item);
    }
  }
}

}  // namespace

void manage_print_dialogs() {
  g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(on_toplevels_changed),
                   nullptr);
}

void dismiss_print_dialogs() {
  const GType print_dialog = print_dialog_type();
  if (print_dialog == 0) {
    return;
  }
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
    gpointer item = g_list_model_get_item(toplevels, i);
    if (item != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(item, print_dialog) &&
        gtk_widget_get_visible(GTK_WIDGET(item))) {
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_dialog_response(GTK_DIALOG(item), GTK_RESPONSE_CANCEL);
      G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (item != nullptr) {
      g_object_unref(item);
    }
  }
}

}  // namespace pellix::browser::gtk
