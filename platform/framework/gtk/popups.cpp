/*
 * Routes a page's requests to open a window or to navigate. A new-window request is judged by its
 * target, its opener and the server's address, and ends as a shell window related to the opener,
 * as a hand-over to the desktop, or as a refusal. A window made this way is presented later, from
 * the ready-to-show handler. Navigations take a separate route, which either leaves the decision
 * to the caller or settles it here by ignoring the load.
 */
#include "platform/framework/gtk/popups.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/framework/gtk/app.h"
#include "platform/framework/gtk/desktop_launch.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/framework/gtk/window.h"
#include "platform/framework/link_policy.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {
namespace {

// Size of a pop-up that does not ask for one.
constexpr int kPopupWidth = 1000;
constexpr int kPopupHeight = 750;

// Context of one view's "create" handler. It owns neither pointer; the signal closure owns the
// struct and deletes it.
struct PopupRequest {
  GtkApp* app;
  GtkWindowImpl* window;
};

// The new window is shown once WebKit has its page under way and knows the
// size the page asked for.
void on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto* window = static_cast<GtkWindowImpl*>(data);
  // Disconnected first, so that a repeated signal cannot resize or present the window again.
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_ready_to_show), data);
  if (window->gtk_window() == nullptr) {
    return;
  }
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  // Unless both sides are positive, the default size from the window's config stays: a geometry of
  // 400 by 0 still gives 1000 by 750.
  if (geometry.width > 0 && geometry.height > 0) {
    gtk_window_set_default_size(window->gtk_window(), geometry.width, geometry.height);
  }
  gtk_window_present(window->gtk_window());
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* request = static_cast<PopupRequest*>(data);
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const char* opener = webkit_web_view_get_uri(view);
  // Keeps the text alive for server_view, which only borrows it during the routing below.
  const std::optional<std::string> server = request->app->server_url();
  const std::optional<std::string_view> server_view =
      server ? std::optional<std::string_view>(*server) : std::nullopt;
  // Null addresses become empty text, because a string or string view must not be built from a
  // null pointer.
  switch (route_new_window(target != nullptr ? target : "", opener != nullptr ? opener : "",
                           server_view, kLocalScheme)) {
    case LinkTarget::kShellWindow: {
      WindowConfig config;
      config.label = request->app->next_popup_label();
      config.title = request->app->context().config.identity.product_name;
      config.width = kPopupWidth;
      config.height = kPopupHeight;
      // Passing the asking view as opener makes the new view a related one, which WebKit requires
      // of the view returned from "create".
      auto window = std::make_unique<GtkWindowImpl>(*request->app, config, view);
      GtkWindowImpl& added = request->app->add_window(std::move(window));
      g_signal_connect(added.web_view(), "ready-to-show", G_CALLBACK(on_ready_to_show), &added);
      return GTK_WIDGET(added.web_view());
    }
    case LinkTarget::kDesktop:
      launch_default_handler(target);
      return nullptr;
    case LinkTarget::kWebView:
    case LinkTarget::kNowhere:
      // A null widget tells WebKit that no window was made.
      return nullptr;
  }
  return nullptr;
}

// window.close() from the page of a window a page opened.
void on_close(WebKitWebView*, gpointer data) {
  auto* window = static_cast<GtkWindowImpl*>(data);
  if (window->gtk_window() != nullptr) {
    gtk_window_destroy(window->gtk_window());
  }
}

}  // namespace

void connect_popup_requests(GtkApp& app, GtkWindowImpl& window, bool opened_by_page) {
  auto* request = new PopupRequest{&app, &window};
  g_signal_connect_data(
      window.web_view(), "create", G_CALLBACK(on_create), request,
      [](gpointer data, GClosure*) { delete static_cast<PopupRequest*>(data); }, G_CONNECT_DEFAULT);
  // Only windows opened by a page get the handler, so window.close() does nothing through this
  // code in the others.
  if (opened_by_page) {
    g_signal_connect(window.web_view(), "close", G_CALLBACK(on_close), &window);
  }
}

// Returns true once the decision has been settled here, so the caller must not decide it again;
// false leaves it untouched. New-window decisions also return false, as those requests are handled
// by the "create" signal.
bool hand_out_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    return false;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (target == nullptr) {
    return false;
  }
  switch (route_navigation(target, kLocalScheme)) {
    case LinkTarget::kWebView:
      return false;
    case LinkTarget::kDesktop:
      // As in browsers, only a user's own action starts another program: a
      // page cannot open mail drafts or dialers over and over by itself.
      if (webkit_navigation_action_is_user_gesture(action)) {
        launch_default_handler(target);
      }
      break;
    case LinkTarget::kShellWindow:
    case LinkTarget::kNowhere:
      break;
  }
  // Reached with or without a user gesture: the view itself never loads an address routed away
  // from it.
  webkit_policy_decision_ignore(decision);
  return true;
}

}  // namespace pellix::framework::gtk
