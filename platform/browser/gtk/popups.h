// New windows and links out: a page's request for a new window opens a
// window of the shell when it is the server's page asking for its own
// origin; other sites, "mailto:" and "tel:" go to the desktop's default
// handler; the rest goes nowhere. Each press of the person on the view buys
// at most one new window or one hand-out.
#pragma once

#include <webkit/webkit.h>

#include "platform/browser/link_policy.h"

namespace pellix::framework::gtk {
class GtkApp;
class GtkWindowImpl;
}  // namespace pellix::framework::gtk

namespace pellix::browser::gtk {

using framework::gtk::GtkApp;
using framework::gtk::GtkWindowImpl;

// Answers the window's new-window requests ("create"), each paid for from
// `actions` (the view's, held by its controller, which outlives the
// connection), and for a window that a page opened, its window.close().
void connect_popup_requests(GtkApp& app, GtkWindowImpl& window, bool opened_by_page,
                            OutsideActions& actions);

// Disconnects what connect_popup_requests connected to the view.
void disconnect_popup_requests(WebKitWebView* view);

// Tells `actions` of each press the person makes inside a frame of the
// view's pages, through a script world of the shell's own in the view's
// content manager. Connected with `actions` as data: whoever holds
// `actions` disconnects it from `content` before it goes.
void watch_frame_presses(WebKitUserContentManager* content, OutsideActions& actions);

// For a navigation of the view's own frames to a scheme the web view does
// not show: hands it to the desktop when it may and a press pays for it,
// ignores the navigation and returns true. Returns false for everything the
// web view handles.
bool hand_out_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         OutsideActions& actions);

}  // namespace pellix::browser::gtk
