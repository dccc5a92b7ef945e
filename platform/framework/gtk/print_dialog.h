// The print dialog WebKit opens for window.print(), and a workaround for how
// it is closed.
#pragma once

namespace pellix::framework::gtk {

// Makes closing WebKit's print dialog from the window manager hide it instead
// of destroying it.
//
// WebKitGTK (seen with 2.50.6) destroys its GtkPrintUnixDialog itself once
// the dialog has answered. When the user closes the dialog's window instead
// of pressing Cancel, GTK has destroyed and freed the dialog already, and
// WebKit's own gtk_window_destroy then fails GTK_IS_WINDOW with a critical.
// Hidden on close, the dialog still answers (as a cancel) and stays alive
// for WebKit to destroy. Remove once WebKit no longer destroys a dialog that
// is already gone.
void hide_print_dialogs_on_close();

}  // namespace pellix::framework::gtk
