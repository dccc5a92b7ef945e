#include "platform/framework/gtk/window.h"

#include <gdk/x11/gdkx.h>

#include "platform/framework/gtk/app.h"
#include "platform/framework/gtk/bridge_channel.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/framework/gtk/page_activity.h"
#include "platform/framework/gtk/popups.h"
#include "platform/framework/gtk/web_data.h"

namespace pellix::framework::gtk {

GtkWindowImpl::GtkWindowImpl(GtkApp& app, WindowConfig config, WebKitWebView* opener)
    : Window(config.label), m_app(app), m_config(std::move(config)) {
  m_content = new_bridge_content_manager();
  g_signal_connect(m_content.get(), bridge_message_signal().c_str(), G_CALLBACK(on_script_message),
                   this);

  m_view = new_web_view(m_content.get(), opener);
  // The window disposes of its child before it emits "destroy"; our own
  // reference keeps the view valid until the destroy handler is done.
  g_object_ref_sink(m_view);
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  webkit_settings_set_enable_javascript(settings, m_config.javascript);
  // Zoom by shortcut keys is a browser feature WebKitGTK does not add on its
  // own; nothing to switch off here.

  g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  track_page_activity(m_view);

  GtkWidget* window = gtk_application_window_new(app.gtk_application());
  m_window = GTK_WINDOW(window);
  gtk_window_set_title(m_window, m_config.title.c_str());
  gtk_window_set_resizable(m_window, m_config.resizable);
  gtk_window_set_default_size(m_window, m_config.width, m_config.height);
  if (m_config.min_width > 0 && m_config.min_height > 0) {
    // The minimum applies to the page area; GTK derives the window's size
    // hints from it.
    gtk_widget_set_size_request(GTK_WIDGET(m_view), m_config.min_width, m_config.min_height);
  }
  gtk_window_set_child(m_window, GTK_WIDGET(m_view));
  g_signal_connect(window, "map", G_CALLBACK(on_map), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  connect_popup_requests(app, *this, opener != nullptr);
}

GtkWindowImpl::~GtkWindowImpl() {
  if (m_content) {
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
  }
  if (m_window != nullptr) {
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_view, this);
    gtk_window_destroy(m_window);
    g_object_unref(m_view);
  }
}

std::expected<void, std::string> GtkWindowImpl::navigate_impl(const std::string& url) {
  m_shell_navigation = url;
  webkit_web_view_load_uri(m_view, url.c_str());
  return {};
}

std::expected<void, std::string> GtkWindowImpl::reload_impl() {
  webkit_web_view_reload(m_view);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::eval_impl(std::string_view script) {
  webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::show_impl() {
  gtk_widget_set_visible(GTK_WIDGET(m_window), TRUE);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::hide_impl() {
  gtk_widget_set_visible(GTK_WIDGET(m_window), FALSE);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::set_focus_impl() {
  gtk_window_present(m_window);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::close_impl() {
  gtk_window_close(m_window);
  return {};
}

bool GtkWindowImpl::is_visible_impl() const {
  return m_window != nullptr && gtk_widget_get_visible(GTK_WIDGET(m_window));
}

std::string GtkWindowImpl::title_impl() const {
  const char* title = m_window != nullptr ? gtk_window_get_title(m_window) : nullptr;
  return title != nullptr ? title : "";
}

// GTK 4 has no call to place a window. On X11 the surface can still be moved
// once it exists; on Wayland the compositor places windows itself.
void GtkWindowImpl::center_on_screen() {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(m_window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
    return;
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (monitor == nullptr) {
    return;
  }
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // The surface is not sized yet when it is first mapped; the window's own
  // default size is what it is about to get.
  int width = gdk_surface_get_width(surface);
  int height = gdk_surface_get_height(surface);
  if (width <= 1 || height <= 1) {
    gtk_window_get_default_size(m_window, &width, &height);
  }
  const int scale = gdk_surface_get_scale_factor(surface);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const int x = (area.x + (area.width - width) / 2) * scale;
  const int y = (area.y + (area.height - height) / 2) * scale;
  XMoveWindow(xdisplay, gdk_x11_surface_get_xid(surface), x < 0 ? 0 : x, y < 0 ? 0 : y);
  XFlush(xdisplay);
}

void GtkWindowImpl::on_map(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  if (window->m_config.center && !window->m_centred) {
    window->m_centred = true;
    window->center_on_screen();
  }
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  g_signal_handlers_disconnect_by_data(window->m_view, window);
  g_object_unref(window->m_view);
  window->m_window = nullptr;
  window->m_view = nullptr;
  window->m_app.window_destroyed(window);
}

void GtkWindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    auto* window = static_cast<GtkWindowImpl*>(self);
    window->m_committed_url = uri != nullptr ? uri : "";
    window->m_committed_local = is_local_url(window->m_committed_url);
  }
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  return static_cast<GtkWindowImpl*>(self)->decide_policy(decision, type);
}

// A page that is not local may not take the window onto the local origin:
// only the shell's own navigations and local pages may go there.
bool GtkWindowImpl::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  note_policy_decision(m_view, decision, type);
  if (hand_out_navigation(decision, type)) {
    return true;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = webkit_uri_request_get_uri(request);
  if (target == nullptr || !is_local_url(target)) {
    return FALSE;
  }
  // A redirect answers a request that went elsewhere: its target is chosen
  // by whoever answered, never by the shell.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      !webkit_navigation_action_is_redirect(action)) {
    if (!m_shell_navigation.empty() && m_shell_navigation == target) {
      m_shell_navigation.clear();
      return FALSE;
    }
    if (m_committed_local) {
      return FALSE;
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkWindowImpl::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->m_app.dispatch(*window, message_text(value), reply_for(value, reply));
  return TRUE;
}

}  // namespace pellix::framework::gtk
