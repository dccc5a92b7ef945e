// The print dialog WebKit opens for window.print(): not modal to the shell,
// answered as cancelled when the application ends, and a workaround for how
// it is closed.
#pragma once

namespace pellix::browser::gtk {

// Watches for WebKit's print dialogs as they are made:
//
// - Closing one from the window manager hides it instead of destroying it.
//   WebKitGTK (seen with 2.50.6) destroys its GtkPrintUnixDialog itself once
//   the dialog has answered. When the user closes the dialog's window instead
//   of pressing Cancel, GTK has destroyed and freed the dialog already, and
//   WebKit's own gtk_window_destroy then fails GTK_IS_WINDOW with a critical.
//   Hidden on close, the dialog still answers (as a cancel) and stays alive
//   for WebKit to destroy. Remove once WebKit no longer destroys a dialog
//   that is already gone.
// - It is kept from being modal. WebKit runs it modally, in a loop of its
//   own, and a modal dialog takes all input: the window's close button, the
//   File menu and Ctrl+Q went nowhere while a page's print dialog was up.
//   The application's shortcuts work in the dialog too.
// - Its close is taken as its Cancel button (see print_dialog.cpp).
//
// Once, from the application's start: the toplevels it watches are GTK's,
// one list per process.
void manage_print_dialogs();

// Answers every open print dialog as cancelled, which ends WebKit's loop for
// it: the application's own loop cannot end while one runs.
void dismiss_print_dialogs();

}  // namespace pellix::browser::gtk
