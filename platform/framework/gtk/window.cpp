#include "platform/framework/gtk/window.h"

#include <algorithm>
#include <utility>

#include "platform/browser/gtk/certificates.h"
#include "platform/browser/gtk/download_list.h"
#include "platform/browser/gtk/error_page.h"
#include "platform/browser/gtk/page_activity.h"
#include "platform/browser/gtk/popups.h"
#include "platform/browser/gtk/site_permissions.h"
#include "platform/browser/gtk/spelling.h"
#include "platform/framework/gtk/app.h"
#include "platform/framework/gtk/bridge_channel.h"
#include "platform/framework/gtk/heap_release.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/framework/gtk/web_data.h"
#include "platform/framework/gtk/window_geometry.h"
#include "platform/framework/window_geometry.h"

namespace pellix::framework::gtk {

using browser::gtk::attach_error_page;
using browser::gtk::BrowserChrome;
using browser::gtk::connect_popup_requests;
using browser::gtk::expect_load_superseded;
using browser::gtk::expect_web_process_end;
using browser::gtk::hand_out_navigation;
using browser::gtk::new_page_area;
using browser::gtk::note_person_navigation;
using browser::gtk::note_policy_decision;
using browser::gtk::offer_spelling_corrections;
using browser::gtk::print_for_person;
using browser::gtk::show_if_restricted_port;
using browser::gtk::shows_error_page;
using browser::gtk::track_page_activity;
using browser::gtk::watch_site_permissions;
using browser::gtk::with_downloads_bar;

GtkWindowImpl::GtkWindowImpl(GtkApp& app, WindowConfig config, WebKitWebView* opener)
    : Window(config.label), m_app(app), m_config(std::move(config)) {
  m_content = new_bridge_content_manager();
  g_signal_connect(m_content.get(), page_message_signal().c_str(), G_CALLBACK(on_page_message),
                   this);

  // Our own reference keeps the view a valid object until this object goes:
  // destroying the window disposes its child, and the view's signals are
  // disconnected after that.
  m_view_ref = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
      g_object_ref_sink(new_web_view(m_app.network_session(), m_content.get(), opener))));
  m_view = m_view_ref.get();
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  webkit_settings_set_enable_javascript(settings, m_config.javascript);
  // Zoom by shortcut keys is a browser feature WebKitGTK does not add on its
  // own; nothing to switch off here.

  // First, so that it sees every navigation, the ones refused below included.
  attach_error_page(m_view, m_app.certificate_trust());
  g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(m_view, "user-message-received", G_CALLBACK(on_user_message), this);
  track_page_activity(m_view);
  release_heap_after_loads(m_view);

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
  GtkWidget* page_area = new_page_area(m_view);
  watch_site_permissions(app, m_view, page_area);
  offer_spelling_corrections(m_view);
  m_chrome = std::make_unique<BrowserChrome>(app.view_memory(), m_window, m_view);
  gtk_window_set_child(m_window, m_chrome->wrap(with_downloads_bar(page_area, m_view)));
  for (const auto& declared : app.context().config.windows) {
    m_remembered = m_remembered || declared.label == m_config.label;
  }
  g_signal_connect(window, "map", G_CALLBACK(on_map), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  connect_popup_requests(app, *this, opener != nullptr);
}

GtkWindowImpl::~GtkWindowImpl() {
  if (m_supersede_timer != 0) {
    g_source_remove(m_supersede_timer);
  }
  if (m_end_process_source != 0) {
    g_source_remove(m_end_process_source);
  }
  if (m_frame_timer != 0) {
    g_source_remove(m_frame_timer);
  }
  // The application ends with the window still open (Quit).
  remember_geometry();
  m_chrome.reset();
  g_signal_handlers_disconnect_by_data(m_content.get(), this);
  g_signal_handlers_disconnect_by_data(m_view_ref.get(), this);
  if (m_window != nullptr) {
    g_signal_handlers_disconnect_by_data(m_window, this);
    gtk_window_destroy(m_window);
  }
}

namespace {

// How long a navigation of the shell's has before a newer one replaces it.
// Each navigation onto another site starts a web process for it; one
// superseded before it commits was still starting that process, and a burst
// of them (a page calling set_server_url a thousand times) kept hundreds
// alive at once until the display ran out of clients. A pending load older
// than this is not part of a burst but stuck (a server that accepts and
// never answers), and the newest navigation wins at once. Each further
// replacement before a navigation settles waits twice as long, so a burst
// of any length replaces only a handful.
constexpr gint64 kSupersedeAfterUs = 250 * 1000;
constexpr unsigned kMostDoublings = 5;

gint64 supersede_after(unsigned superseded) {
  return kSupersedeAfterUs << std::min(superseded, kMostDoublings);
}

}  // namespace

// One navigation of the shell's at a time: while one has not yet committed
// or ended, a newer one waits in its place (replacing any that waits
// already) until that one settles or has had its time, whichever is first.
std::expected<void, std::string> GtkWindowImpl::navigate_impl(const std::string& url) {
  std::string address = web_view_address(url);
  note_person_navigation(m_view);
  if (!m_navigation_in_flight) {
    start_navigation(std::move(address));
    return {};
  }
  m_waiting_navigation = std::move(address);
  // The shell's own page is served from memory and always settles (it
  // commits, fails or loses its process), so it is never stuck the way a
  // server that never answers is; stopping it would only race its commit
  // against the newer load. The newer one waits for it to settle.
  if (is_local_url(m_shell_navigation)) {
    return {};
  }
  const gint64 age = g_get_monotonic_time() - m_navigation_started;
  const gint64 wait = supersede_after(m_superseded);
  if (age >= wait) {
    supersede_navigation();
  } else if (m_supersede_timer == 0) {
    const auto left_ms = static_cast<guint>((wait - age + 999) / 1000);
    m_supersede_timer = g_timeout_add_once(
        left_ms,
        [](gpointer self) {
          auto* window = static_cast<GtkWindowImpl*>(self);
          window->m_supersede_timer = 0;
          window->supersede_navigation();
        },
        this);
  }
  return {};
}

void GtkWindowImpl::start_navigation(std::string address) {
  m_shell_navigation = std::move(address);
  m_navigation_in_flight = true;
  m_navigation_started = g_get_monotonic_time();
  // A local page left for a remote one can never be shown again (a remote
  // page may not go back to the local origin), so WebKit's page cache would
  // only keep its web process alive, suspended, for nothing.
  if (m_committed_local && !is_local_url(m_shell_navigation) && !m_page_cache_off) {
    m_page_cache_off = true;
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(m_view), FALSE);
  }
  if (show_if_restricted_port(m_view, m_shell_navigation)) {
    return;
  }
  webkit_web_view_load_uri(m_view, m_shell_navigation.c_str());
}

void GtkWindowImpl::restore_page_cache() {
  if (m_page_cache_off && m_view != nullptr) {
    m_page_cache_off = false;
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(m_view), TRUE);
  }
}

// The pending load has had its time: it is stopped and the newest
// navigation starts in its place.
void GtkWindowImpl::supersede_navigation() {
  if (m_supersede_timer != 0) {
    g_source_remove(m_supersede_timer);
    m_supersede_timer = 0;
  }
  if (!m_waiting_navigation || m_view == nullptr) {
    return;
  }
  // A newer navigation replaces the one that was to follow the ending of
  // the first page's web process; that process then simply stays.
  if (m_end_process_source != 0) {
    g_source_remove(m_end_process_source);
    m_end_process_source = 0;
  }
  std::string next = std::move(*m_waiting_navigation);
  m_waiting_navigation.reset();
  // The stop's own end of the load is not the newest navigation settling.
  m_superseding = true;
  expect_load_superseded(m_view);
  webkit_web_view_stop_loading(m_view);
  m_superseding = false;
  ++m_superseded;
  start_navigation(std::move(next));
}

// The navigation in flight has committed, failed or lost its web process.
void GtkWindowImpl::navigation_settled() {
  if (m_superseding) {
    return;
  }
  m_navigation_in_flight = false;
  m_superseded = 0;
  if (m_supersede_timer != 0) {
    g_source_remove(m_supersede_timer);
    m_supersede_timer = 0;
  }
  if (!m_waiting_navigation || m_view == nullptr) {
    return;
  }
  // At start the local page commits first and the server waits. Its web
  // process is ended before the server loads: a move to another site would
  // keep it suspended and have WebKit prepare a spare process beside the
  // server's.
  if (m_commits == 1 && m_committed_local && !m_ended_first_process &&
      !is_local_url(*m_waiting_navigation)) {
    m_ended_first_process = true;
    m_navigation_in_flight = true;
    m_navigation_started = g_get_monotonic_time();
    // Not from inside WebKit's own load signal.
    m_end_process_source = g_idle_add_once(
        [](gpointer self) {
          auto* window = static_cast<GtkWindowImpl*>(self);
          window->m_end_process_source = 0;
          window->end_web_process_then_load();
        },
        this);
    return;
  }
  std::string next = std::move(*m_waiting_navigation);
  m_waiting_navigation.reset();
  start_navigation(std::move(next));
}

void GtkWindowImpl::end_web_process_then_load() {
  if (m_view == nullptr) {
    return;
  }
  expect_web_process_end(m_view);
  // WebKit reports the end at once (web-process-terminated), which settles
  // this step and starts the waiting load.
  webkit_web_view_terminate_web_process(m_view);
  if (m_navigation_in_flight) {
    navigation_settled();
  }
}

std::expected<void, std::string> GtkWindowImpl::reload_impl() {
  note_person_navigation(m_view);
  webkit_web_view_reload(m_view);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::eval_impl(std::string_view script) {
  webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::print_impl() {
  print_for_person(m_view);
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
  if (window->m_end_process_source != 0) {
    g_source_remove(window->m_end_process_source);
    window->m_end_process_source = 0;
  }
  window->remember_geometry();
  // Its widgets are gone already; the view is not.
  window->m_chrome->detach(BrowserChrome::Widgets::kGone);
  // The view is still a valid object here: this window holds a reference.
  g_signal_handlers_disconnect_by_data(window->m_view_ref.get(), window);
  window->m_window = nullptr;
  window->m_view = nullptr;
  window->m_app.window_destroyed(window);
}

void GtkWindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    window->m_committed_url = uri != nullptr ? uri : "";
    // The shell's error page shown for a local address is not local: it
    // runs on an origin of its own.
    const bool local_address = is_local_url(window->m_committed_url);
    window->m_error_page_for_local = local_address && shows_error_page(view);
    window->m_committed_local = local_address && !window->m_error_page_for_local;
    window->m_shell_navigation.clear();
    ++window->m_commits;
    window->restore_page_cache();
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    window->restore_page_cache();
  }
  // A failed load ends with FINISHED, without COMMITTED.
  if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
    window->navigation_settled();
  }
}

void GtkWindowImpl::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                              gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  window->restore_page_cache();
  window->navigation_settled();
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  return static_cast<GtkWindowImpl*>(self)->decide_policy(decision, type);
}

// A page that is not local may not take the window onto the local origin:
// only the shell's own navigations and local pages may go there.
bool GtkWindowImpl::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  note_policy_decision(m_view, decision, type);
  if (hand_out_navigation(m_view, decision, type)) {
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
    // Kept until a page commits: the shell may ask for the same address
    // twice before the first request is decided (the configured page and
    // the start navigation, both local), and the second cancels the first.
    if (!m_shell_navigation.empty() && m_shell_navigation == target) {
      return FALSE;
    }
    if (m_committed_local) {
      return FALSE;
    }
    // The shell's page for a local page that stopped: "Try again" brings
    // that page back, and nothing else of the local origin.
    if (m_error_page_for_local && m_committed_url == target) {
      return FALSE;
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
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
  const PageOrigin frame = window->m_committed_local ? PageOrigin::kLocal : PageOrigin::kRemote;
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
