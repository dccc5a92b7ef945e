// The shell's own page in a window whose page cannot be shown: a top-level
// load that failed, a web process that ended, or an answer with nothing to
// show while the window had nothing on screen yet. The page is alternate
// HTML for the failing address, run at the error page's own base address:
// the window shows and reloads the failing address, while the page's origin
// is one no server page can reach, without the bridge. "Try again" and the
// menu's Reload load the failing address again.
//
// It also keeps a remote page from sending its window to a file: address,
// and, once the network comes back, tries a failed load again by itself
// once.
#pragma once

#include <webkit/webkit.h>

#include <string>

namespace pellix::browser::gtk {

class CertificateTrust;

// For the lifetime of the view. `trust`, the application's (none without a
// settings folder), outlives the view.
void attach_error_page(WebKitWebView* view, CertificateTrust* trust);

// For an http or https address on a port that browsers refuse to connect
// to (the Fetch standard's bad ports), which WebKit drops without failing
// the load: shows the error page in its place and returns true.
bool show_if_restricted_port(WebKitWebView* view, const std::string& address);

// Whether the view's committed document is the shell's error page (whose
// address, for WebKit, is the failed one).
bool shows_error_page(WebKitWebView* view);

// The shell is about to end the view's web process itself
// (webkit_web_view_terminate_web_process): that end is no failure to show.
void expect_web_process_end(WebKitWebView* view);

// The shell stops the load in flight for a newer navigation of its own
// (webkit_web_view_stop_loading, then the newer load): that load's
// cancellation is no refusal to show.
void expect_load_superseded(WebKitWebView* view);

}  // namespace pellix::browser::gtk
