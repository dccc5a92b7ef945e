#include "platform/framework/gtk/window.h"

#include <algorithm>
#include <utility>

#include "platform/browser/gtk/popups.h"
#include "platform/framework/gtk/app.h"
#include "platform/framework/gtk/bridge_channel.h"
#include "platform/framework/gtk/heap_release.h"
#include "platform/framework/gtk/image_memory.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/framework/gtk/web_data.h"
#include "platform/framework/gtk/window_geometry.h"
#include "platform/framework/window_geometry.h"

namespace pellix::framework::gtk {

using browser::gtk::connect_popup_requests;

GtkWindowImpl::GtkWindowImpl(GtkApp& app, WindowConfig config, WebKitWebView* opener)
    : Window(config.label), m_app(app), m_config(std::move(config)) {
  m_opened_by_page = opener != nullptr;
  GtkWidget* window = gtk_application_window_new(app.gtk_application());
  m_window = GTK_WINDOW(window);
  release_image_memory_when_still(m_window);
  gtk_window_set_title(m_window, m_config.title.c_str());
  gtk_window_set_resizable(m_window, m_config.resizable);
  gtk_window_set_default_size(m_window, m_config.width, m_config.height);
  attach(new_view(opener));
  if (m_config.min_width > 0 && m_config.min_height > 0) {
    // The minimum applies to the page area; GTK derives the window's size
    // hints from it.
    gtk_widget_set_size_request(GTK_WIDGET(m_view), m_config.min_width, m_config.min_height);
  }
  for (const auto& declared : app.context().config.windows) {
    m_remembered = m_remembered || declared.label == m_config.label;
  }
  g_signal_connect(window, "map", G_CALLBACK(on_map), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
}

GtkWindowImpl::View GtkWindowImpl::new_view(WebKitWebView* opener) const {
  View made;
  made.content = new_bridge_content_manager();
  // Our own reference keeps the view a valid object until this object goes:
  // destroying the window disposes its child, and the view's signals are
  // disconnected after that.
  made.view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
      g_object_ref_sink(new_web_view(m_app.network_session(), made.content.get(), opener))));
  webkit_settings_set_enable_javascript(webkit_web_view_get_settings(made.view.get()),
                                        m_config.javascript);
  // Zoom by shortcut keys is a browser feature WebKitGTK does not add on its
  // own; nothing to switch off here.
  return made;
}

// Makes `view` the window's page, with a controller of its own.
void GtkWindowImpl::attach(View view) {
  m_content = std::move(view.content);
  m_view_ref = std::move(view.view);
  m_view = m_view_ref.get();
  g_signal_connect(m_content.get(), page_message_signal().c_str(), G_CALLBACK(on_page_message),
                   this);
  g_signal_connect(m_view, "user-message-received", G_CALLBACK(on_user_message), this);
  release_heap_after_loads(m_view);
  browser::gtk::FreshViewHost* fresh = m_opened_by_page ? nullptr : this;
  m_controller = std::make_unique<ViewController>(m_app, m_window, m_view, m_content.get(), fresh);
  gtk_window_set_child(m_window, m_controller->content());
  connect_popup_requests(m_app, *this, m_opened_by_page, m_controller->outside_actions());
}

// A blank document on the address's origin puts a web process of the
// server's site in the view, with no request to the server. Loading the
// same address over it later replaces that document in the history, so Back
// never shows it.
void GtkWindowImpl::prepare_fresh_view(const std::string& address) {
  if (m_opened_by_page || m_window == nullptr) {
    return;
  }
  if (m_fresh && m_fresh_address == address) {
    return;
  }
  drop_fresh_view();
  m_fresh = new_view(nullptr);
  m_fresh_address = address;
  m_fresh_ready = false;
  g_signal_connect(m_fresh->view.get(), "web-process-terminated", G_CALLBACK(on_fresh_view_lost),
                   this);
  g_signal_connect(m_fresh->view.get(), "load-changed", G_CALLBACK(on_fresh_view_load), this);
  webkit_web_view_load_html(m_fresh->view.get(), "", address.c_str());
}

void GtkWindowImpl::on_fresh_view_load(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_FINISHED) {
    auto* window = static_cast<GtkWindowImpl*>(self);
    window->m_fresh_ready = true;
    window->fresh_view_settled();
  }
}

void GtkWindowImpl::drop_fresh_view() {
  if (!m_fresh) {
    return;
  }
  g_signal_handlers_disconnect_by_data(m_fresh->view.get(), this);
  // Its process ends now, not in WebKit's cache of unused processes.
  webkit_web_view_terminate_web_process(m_fresh->view.get());
  m_fresh.reset();
  m_fresh_address.clear();
  m_fresh_ready = false;
  fresh_view_settled();
}

void GtkWindowImpl::on_fresh_view_lost(WebKitWebView*, WebKitWebProcessTerminationReason,
                                       gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  g_signal_handlers_disconnect_by_data(window->m_fresh->view.get(), window);
  // GLib holds the view for the signal's emission.
  window->m_fresh.reset();
  window->m_fresh_address.clear();
  window->m_fresh_ready = false;
  window->fresh_view_settled();
}

// Not before the fresh view's blank document has loaded: a load over one
// still under way would end it, and that end would reach the new view's
// controller as a failed load of its own.
bool GtkWindowImpl::move_to_fresh_view(const std::string& address) {
  if (!m_fresh || m_fresh_address != address || m_window == nullptr || m_move_pending) {
    return false;
  }
  m_move_pending = true;
  if (m_fresh_ready) {
    fresh_view_settled();
    return true;
  }
  // A web process that does not start keeps the window on the local page
  // no longer than this; the server then loads in the window's own view.
  m_move_timer = g_timeout_add_once(
      5000,
      [](gpointer self) {
        auto* window = static_cast<GtkWindowImpl*>(self);
        window->m_move_timer = 0;
        window->drop_fresh_view();
      },
      this);
  return true;
}

// The fresh view got ready or went: a move waiting for it is made or given
// up, outside WebKit's signal.
void GtkWindowImpl::fresh_view_settled() {
  if (!m_move_pending || m_move_source != 0) {
    return;
  }
  m_move_source = g_idle_add_once(
      [](gpointer self) {
        auto* window = static_cast<GtkWindowImpl*>(self);
        window->m_move_source = 0;
        window->finish_move();
      },
      this);
}

void GtkWindowImpl::stop_move() {
  m_move_pending = false;
  for (guint* source : {&m_move_source, &m_move_timer}) {
    if (*source != 0) {
      g_source_remove(*source);
      *source = 0;
    }
  }
}

void GtkWindowImpl::finish_move() {
  stop_move();
  if (!m_controller || m_window == nullptr) {
    return;
  }
  // The navigation may have changed while the move waited.
  const auto& waiting = m_controller->waiting_navigation();
  if (!m_fresh || !m_fresh_ready || !waiting || *waiting != m_fresh_address) {
    drop_fresh_view();
    m_controller->stay_in_own_view();
    return;
  }
  std::string address = m_controller->take_waiting_navigation();
  View fresh = std::move(*m_fresh);
  m_fresh.reset();
  m_fresh_address.clear();
  m_fresh_ready = false;
  g_signal_handlers_disconnect_by_data(fresh.view.get(), this);

  WebKitWebView* old = m_view;
  const bool had_focus = gtk_widget_has_focus(GTK_WIDGET(old)) != FALSE;
  int min_width = -1;
  int min_height = -1;
  gtk_widget_get_size_request(GTK_WIDGET(old), &min_width, &min_height);
  // Held until the new view is in the window: GTK disposes the old one when
  // it leaves it.
  View previous{std::move(m_content), std::move(m_view_ref)};
  m_controller.reset();
  g_signal_handlers_disconnect_by_data(previous.content.get(), this);
  g_signal_handlers_disconnect_by_data(old, this);
  // The local page's process ends with its page, not in WebKit's cache of
  // unused processes.
  webkit_web_view_terminate_web_process(old);

  attach(std::move(fresh));
  gtk_widget_set_size_request(GTK_WIDGET(m_view), min_width, min_height);
  if (had_focus) {
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
  }
  m_controller->navigate(std::move(address));
}

GtkWindowImpl::~GtkWindowImpl() {
  if (m_frame_timer != 0) {
    g_source_remove(m_frame_timer);
  }
  // The application ends with the window still open (Quit).
  remember_geometry();
  // Before the window's widgets go: the controller lets go of them. What
  // runs while they go (a question of a download closing with its window)
  // finds the view no longer this window's.
  m_controller.reset();
  stop_move();
  drop_fresh_view();
  m_view = nullptr;
  g_signal_handlers_disconnect_by_data(m_content.get(), this);
  g_signal_handlers_disconnect_by_data(m_view_ref.get(), this);
  if (m_window != nullptr) {
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_window_destroy(m_window);
  }
}

std::expected<void, std::string> GtkWindowImpl::navigate_impl(const std::string& url) {
  m_controller->navigate(web_view_address(url));
  return {};
}

std::expected<void, std::string> GtkWindowImpl::reload_impl() {
  m_controller->reload();
  return {};
}

std::expected<void, std::string> GtkWindowImpl::eval_impl(std::string_view script) {
  webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::print_impl() {
  m_controller->print_for_person();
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

// The menu bar GtkApplicationWindow puts above its child, if it shows one.
int GtkWindowImpl::menubar_height() const {
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(m_window)); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_POPOVER_MENU_BAR(child) && gtk_widget_get_visible(child)) {
      int natural = 0;
      gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, m_config.width, nullptr, &natural,
                         nullptr, nullptr);
      return natural;
    }
  }
  return 0;
}

void GtkWindowImpl::fit_page_area() {
  if (m_window == nullptr) {
    return;
  }
  m_chrome_height = menubar_height();
  WorkArea area = monitor_work_area(m_window);
  // The window manager's frame must fit on the monitor too.
  const Size frame = frame_extents(m_window).value_or(Size{});
  area.size.width -= frame.width;
  const WindowPlan plan =
      plan_window({m_config.width, m_config.height}, {m_config.min_width, m_config.min_height},
                  m_remembered ? m_app.view_memory().window(label()) : std::nullopt,
                  m_chrome_height + frame.height, area.size);
  if (m_config.min_width > 0 && m_config.min_height > 0) {
    gtk_widget_set_size_request(GTK_WIDGET(m_view), plan.minimum.width, plan.minimum.height);
  }
  const int width = plan.page.width;
  const int height = plan.page.height + m_chrome_height;
  gtk_window_set_default_size(m_window, width, height);
  // Maximised once the window has its final normal size (the menu bar and
  // the frame counted): GTK gives back the size it had when maximised.
  m_maximize_pending = plan.maximized;
  if (m_centred) {
    center_on_screen(width + frame.width, height + frame.height);
  }
}

// The frame exists only once the window manager has taken the mapped
// window; then the window is fitted again, frame included. A few tries,
// then none: without a window manager there is never a frame.
void GtkWindowImpl::fit_to_frame() {
  // Only at the first map: later maps (after a minimise) keep the size the
  // person gave the window.
  if (m_frame_fitted) {
    return;
  }
  m_frame_fitted = true;
  m_frame_tries = 0;
  m_frame_timer = g_timeout_add(
      100,
      [](gpointer self) -> gboolean {
        auto* window = static_cast<GtkWindowImpl*>(self);
        if (window->m_window != nullptr && !frame_extents(window->m_window) &&
            ++window->m_frame_tries < 20) {
          return G_SOURCE_CONTINUE;
        }
        window->m_frame_timer = 0;
        if (window->m_window == nullptr) {
          return G_SOURCE_REMOVE;
        }
        if (frame_extents(window->m_window)) {
          if (window->m_popup_request) {
            window->fit_popup(window->m_popup_request->width, window->m_popup_request->height);
          } else {
            window->fit_page_area();
          }
        }
        if (std::exchange(window->m_maximize_pending, false)) {
          gtk_window_maximize(window->m_window);
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkWindowImpl::fit_popup(int width, int height) {
  if (m_window == nullptr) {
    return;
  }
  m_popup_request = Size{width, height};
  // The menu bar exists once the window is realized.
  gtk_widget_realize(GTK_WIDGET(m_window));
  m_chrome_height = menubar_height();
  WorkArea area = monitor_work_area(m_window);
  const Size frame = frame_extents(m_window).value_or(Size{});
  area.size.width -= frame.width;
  const Size page = plan_popup({width, height}, {m_config.width, m_config.height},
                               m_chrome_height + frame.height, area.size);
  gtk_window_set_default_size(m_window, page.width, page.height + m_chrome_height);
}

void GtkWindowImpl::center_on_screen(int width, int height) {
  const WorkArea area = monitor_work_area(m_window);
  if (area.size.width > 0 && area.size.height > 0) {
    move_window(m_window,
                centred_position({width, height}, area.origin.x, area.origin.y, area.size));
  }
}

// The size the person left the window at (not the maximised or full-screen
// size: GTK keeps the window's normal size as its default size) and whether
// it was maximised. Each close replaces what an earlier one kept.
void GtkWindowImpl::remember_geometry() {
  if (!m_remembered || m_window == nullptr) {
    return;
  }
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(m_window, &width, &height);
  if (width <= 0 || height - m_chrome_height <= 0) {
    return;
  }
  m_app.view_memory().remember_window(label(),
                                      {.width = width,
                                       .height = height - m_chrome_height,
                                       .maximized = gtk_window_is_maximized(m_window) != FALSE});
}

void GtkWindowImpl::on_map(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  if (window->m_config.center && !window->m_centred) {
    window->m_centred = true;
    // The surface is not sized yet when it is first mapped; the window's own
    // default size is what it is about to get.
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window->m_window, &width, &height);
    window->center_on_screen(width, height);
  }
  if (window->m_remembered || window->m_popup_request) {
    window->fit_to_frame();
  }
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->remember_geometry();
  // Its widgets are gone already; the view is not.
  window->m_controller->window_destroyed();
  window->stop_move();
  window->drop_fresh_view();
  // The view is still a valid object here: this window holds a reference.
  g_signal_handlers_disconnect_by_data(window->m_view_ref.get(), window);
  window->m_window = nullptr;
  window->m_view = nullptr;
  window->m_app.window_destroyed(window);
}

// The web process extension sends calls only for a local top frame; the
// window's committed page must still be local when the call arrives (it may
// have moved on since the call was made, and a web process is not trusted
// to tell).
gboolean GtkWindowImpl::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  auto call = extension_call(message);
  if (!call) {
    return FALSE;
  }
  const PageOrigin frame =
      window->m_controller->committed_local() ? PageOrigin::kLocal : PageOrigin::kRemote;
  window->m_app.dispatch(window->label(), frame, std::move(*call), reply_for(message));
  return TRUE;
}

// Any frame's page world can post here, whatever its origin: never admitted.
gboolean GtkWindowImpl::on_page_message(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->m_app.dispatch(window->label(), PageOrigin::kRemote, message_text(value),
                         reply_for(value, reply));
  return TRUE;
}

}  // namespace pellix::framework::gtk
