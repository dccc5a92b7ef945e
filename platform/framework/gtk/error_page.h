// The shell's own page in a window whose page cannot be shown: a top-level
// load that failed, a web process that ended, or an answer with nothing to
// show while the window had nothing on screen yet. The page is alternate
// HTML for the failing address: it has that address's origin, so it gets no
// bridge and no way onto the local origin, and "Try again" reloads it.
//
// It also keeps a remote page from sending its window to a file: address,
// and, once the network comes back, tries a failed load again by itself
// once.
#pragma once

#include <webkit/webkit.h>

namespace pellix::framework::gtk {

// For the lifetime of the view.
void attach_error_page(WebKitWebView* view);

}  // namespace pellix::framework::gtk
