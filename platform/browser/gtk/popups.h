// New windows and links out: a page's request for a new window opens a
// window of the shell when it is the server's page asking for its own
// origin; other sites, "mailto:" and "tel:" go to the desktop's default
// handler; the rest goes nowhere. Each press of the person on the view buys
// at most one new window or one hand-out.
#pragma once

#include <webkit/webkit.h>

namespace pellix::framework::gtk {
class GtkApp;
class GtkWindowImpl;
}  // namespace pellix::framework::gtk

namespace pellix::browser::gtk {

using framework::gtk::GtkApp;
using framework::gtk::GtkWindowImpl;

// Answers the window's new-window requests ("create"), and for a window
// that a page opened, its window.close().
void connect_popup_requests(GtkApp& app, GtkWindowImpl& window, bool opened_by_page);

// For a navigation of the view's own frames to a scheme the web view does
// not show: hands it to the desktop when it may and a press pays for it,
// ignores the navigation and returns true. Returns false for everything the
// web view handles.
bool hand_out_navigation(WebKitWebView* view, WebKitPolicyDecision* decision,
                         WebKitPolicyDecisionType type);

}  // namespace pellix::browser::gtk
