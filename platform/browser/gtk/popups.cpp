#include "platform/browser/gtk/popups.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/browser/gtk/desktop_launch.h"
#include "platform/browser/link_policy.h"
#include "platform/framework/gtk/app.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/framework/gtk/window.h"
#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {

using framework::WindowConfig;
using framework::gtk::GtkApp;
using framework::gtk::GtkWindowImpl;
using framework::gtk::kLocalScheme;

namespace {

// Size of a pop-up that does not ask for one.
constexpr int kPopupWidth = 1000;
constexpr int kPopupHeight = 750;

struct PopupRequest {
  GtkApp* app;
  GtkWindowImpl* window;
  OutsideActions* actions;
};

// Whether the page's request may leave its window: it came with a user
// gesture, and the person's latest press on the view has not bought
// anything yet.
bool take_outside_action(OutsideActions& actions, WebKitNavigationAction* action) {
  return actions.take(webkit_navigation_action_is_user_gesture(action));
}

// A script world of its own, in every frame but the top one: it tells the
// shell of each press the person makes inside a frame. Nothing of a page can
// post on its channel, which only this world sees; a frame's page can at
// most keep the message from being sent by ending itself, which buys it
// nothing either (its press is then spent on nothing it asked for first).
constexpr const char* kFrameInputWorld = "pellix-frame-input";
constexpr const char* kFrameInputChannel = "pellixFrameInput";
constexpr const char* kFrameInputScript = R"JS((() => {
  "use strict";
  if (window === window.top) {
    return;
  }
  const channel = window.webkit.messageHandlers.pellixFrameInput;
  const post = channel.postMessage.bind(channel);
  const pressed = (event) => {
    if (event.isTrusted) {
      post(0);
    }
  };
  for (const type of ["pointerdown", "mousedown", "keydown", "touchstart"]) {
    window.addEventListener(type, pressed, true);
  }
})();
)JS";

void on_frame_input(WebKitUserContentManager*, JSCValue*, gpointer actions) {
  static_cast<OutsideActions*>(actions)->input_in_frame();
}

}  // namespace

void watch_frame_presses(WebKitUserContentManager* content, OutsideActions& actions) {
  webkit_user_content_manager_register_script_message_handler(content, kFrameInputChannel,
                                                              kFrameInputWorld);
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kFrameInputScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kFrameInputWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  const std::string signal = std::string("script-message-received::") + kFrameInputChannel;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_frame_input), &actions);
}

namespace {

// The new window is shown once WebKit has its page under way and knows the
// size the page asked for.
void on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto* window = static_cast<GtkWindowImpl*>(data);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_ready_to_show), data);
  if (window->gtk_window() == nullptr) {
    return;
  }
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  window->fit_popup(geometry.width, geometry.height);
  gtk_window_present(window->gtk_window());
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* request = static_cast<PopupRequest*>(data);
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const char* opener = webkit_web_view_get_uri(view);
  const std::optional<std::string> origin = request->app->application_origin();
  const std::optional<std::string_view> origin_view =
      origin ? std::optional<std::string_view>(*origin) : std::nullopt;
  const LinkTarget route = route_new_window(target != nullptr ? target : "",
                                            opener != nullptr ? opener : "", origin_view);
  // A window or a launch per press of the person, not per request: a page
  // that answers one click with a burst gets the first one only.
  if ((route == LinkTarget::kShellWindow || route == LinkTarget::kDesktop) &&
      !take_outside_action(*request->actions, action)) {
    return nullptr;
  }
  switch (route) {
    case LinkTarget::kShellWindow: {
      WindowConfig config;
      config.label = request->app->next_popup_label();
      config.title = request->app->context().config.identity.product_name;
      config.width = kPopupWidth;
      config.height = kPopupHeight;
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

void connect_popup_requests(GtkApp& app, GtkWindowImpl& window, bool opened_by_page,
                            OutsideActions& actions) {
  auto* request = new PopupRequest{&app, &window, &actions};
  g_signal_connect_data(
      window.web_view(), "create", G_CALLBACK(on_create), request,
      [](gpointer data, GClosure*) { delete static_cast<PopupRequest*>(data); }, G_CONNECT_DEFAULT);
  if (opened_by_page) {
    g_signal_connect(window.web_view(), "close", G_CALLBACK(on_close), &window);
  }
}

void disconnect_popup_requests(WebKitWebView* view) {
  g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(on_create), nullptr);
  g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                       reinterpret_cast<gpointer>(on_close), nullptr);
}

bool hand_out_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                         OutsideActions& actions) {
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
      // As in browsers, only a user's own action starts another program, and
      // one action starts one: a page cannot open mail drafts or dialers
      // over and over, by itself or from its frames.
      if (take_outside_action(actions, action)) {
        launch_default_handler(target);
      }
      break;
    case LinkTarget::kShellWindow:
    case LinkTarget::kNowhere:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

}  // namespace pellix::browser::gtk
