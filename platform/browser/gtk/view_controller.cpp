#include "platform/browser/gtk/view_controller.h"

#include <algorithm>
#include <utility>

#include "platform/browser/gtk/download_list.h"
#include "platform/browser/gtk/popups.h"
#include "platform/browser/gtk/spelling.h"
#include "platform/framework/gtk/app.h"
#include "platform/framework/gtk/local_origin.h"

namespace pellix::browser::gtk {

using framework::gtk::is_local_url;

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

// An address on the network, which a web process of its own may be started
// for ahead of the load.
bool is_web_address(const std::string& address) {
  GCharPtr scheme(g_uri_parse_scheme(address.c_str()));
  return scheme && (g_strcmp0(scheme.get(), "http") == 0 || g_strcmp0(scheme.get(), "https") == 0);
}

// A press on the view, seen in the capture phase before the page sees it.
bool is_press(GdkEvent* event) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_KEY_PRESS:
    case GDK_TOUCH_BEGIN:
      return true;
    default:
      return false;
  }
}

}  // namespace

ViewController::ViewController(GtkApp& app, GtkWindow* window, WebKitWebView* view,
                               WebKitUserContentManager* content, FreshViewHost* fresh)
    : m_app(app),
      m_fresh(fresh),
      m_view(view),
      m_content(content),
      m_activity(view, app.downloads().list()),
      m_trust_bar(view),
      m_error_page(view, app.certificate_trust(), m_trust_bar,
                   [&app] { return app.origin_settings_path(); }) {
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     static_cast<ViewController*>(self)->load_changed(event);
                   }),
                   this);
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return static_cast<ViewController*>(self)->decide_policy(decision, type);
                   }),
                   this);
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        static_cast<ViewController*>(self)->web_process_terminated(reason);
      }),
      this);
  g_signal_connect(view, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, const char* uri,
                                  GError* error, gpointer self) -> gboolean {
                     return static_cast<ViewController*>(self)->m_error_page.load_failed(event, uri,
                                                                                         error);
                   }),
                   this);
  g_signal_connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK(+[](WebKitWebView*, const char* uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags errors, gpointer self) -> gboolean {
                     return static_cast<ViewController*>(self)->m_error_page.tls_errors(
                         uri, certificate, errors);
                   }),
                   this);
  g_signal_connect(
      view, "resource-load-started",
      G_CALLBACK(
          +[](WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*, gpointer self) {
            static_cast<ViewController*>(self)->m_error_page.resource_load_started(resource);
          }),
      this);
  // The context menu as it opens: the chrome's Back and Forward, then the
  // spelling items; WebKit shows it.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitContextMenu* menu,
                                  WebKitHitTestResult* hit, gpointer self) -> gboolean {
                     auto* controller = static_cast<ViewController*>(self);
                     if (controller->m_chrome) {
                       controller->m_chrome->edit_context_menu(menu);
                     }
                     correct_spelling_menu(view, menu, hit);
                     return FALSE;
                   }),
                   this);
  // Returning TRUE marks the request handled: no dialog.
  g_signal_connect(
      view, "print",
      G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer self) -> gboolean {
        return static_cast<ViewController*>(self)->m_activity.refuse_print();
      }),
      this);

  // In the capture phase the controller sees presses before the page does,
  // and lets them through: the first one starts spell checking, and each
  // one counts for page activity and buys at most one window or hand-out.
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(
      input, "event",
      G_CALLBACK(+[](GtkEventControllerLegacy*, GdkEvent* event, gpointer self) -> gboolean {
        if (is_press(event)) {
          auto* controller = static_cast<ViewController*>(self);
          start_spell_checking();
          controller->m_activity.user_input();
          controller->m_outside.user_input();
        }
        return FALSE;  // only watching: the page gets every event as before
      }),
      this);
  m_input = GObjectPtr<GtkEventController>::ref(input);
  gtk_widget_add_controller(GTK_WIDGET(view), input);
  watch_frame_presses(content, m_outside);

  GtkWidget* page_area = new_page_area(view, m_trust_bar);
  m_permissions = std::make_unique<ViewPermissions>(app, view, page_area);
  m_chrome = std::make_unique<BrowserChrome>(app.view_memory(), window, view);
  m_content_widget = m_chrome->wrap(app.downloads().list().with_bar(page_area, view));
}

ViewController::~ViewController() {
  stop_sources();
  if (m_view != nullptr) {
    disconnect();
  }
  m_chrome.reset();
}

void ViewController::stop_sources() {
  for (guint* source : {&m_navigation.supersede_timer, &m_navigation.end_process_source}) {
    if (*source != 0) {
      g_source_remove(*source);
      *source = 0;
    }
  }
}

void ViewController::disconnect() {
  g_signal_handlers_disconnect_by_data(m_view, this);
  g_signal_handlers_disconnect_by_data(m_content, &m_outside);
  g_signal_handlers_disconnect_by_data(m_input.get(), this);
  disconnect_popup_requests(m_view);
}

void ViewController::window_destroyed() {
  stop_sources();
  // Its widgets are gone already; the view is not (the window holds it).
  m_chrome->detach(BrowserChrome::Widgets::kGone);
  m_trust_bar.widgets_gone();
  disconnect();
  m_view = nullptr;
}

// The order in which a view's load events reach the parts: the error page
// first (it tells whether a commit is its own page, and may start the load
// that follows a failed one), then the shell's navigations, then the rest.
void ViewController::load_changed(WebKitLoadEvent event) {
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      m_error_page.load_started();
      break;
    case WEBKIT_LOAD_COMMITTED:
      committed();
      break;
    case WEBKIT_LOAD_FINISHED:
      // A failed load ends with FINISHED, without COMMITTED.
      m_error_page.load_finished();
      restore_page_cache();
      navigation_settled();
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

// What happens on a navigation: the view committed a page.
void ViewController::committed() {
  m_error_page.committed();
  const char* uri = webkit_web_view_get_uri(m_view);
  m_navigation.committed_url = uri != nullptr ? uri : "";
  // The shell's error page shown for a local address is not local: it runs
  // on an origin of its own.
  const bool local_address = is_local_url(m_navigation.committed_url);
  m_navigation.error_page_for_local = local_address && m_error_page.shows_error_page();
  m_navigation.committed_local = local_address && !m_navigation.error_page_for_local;
  m_navigation.shell_navigation.clear();
  ++m_navigation.commits;
  restore_page_cache();
  navigation_settled();
  m_activity.new_page();
  m_permissions->new_page();
  m_chrome->page_committed();
}

// The order of the rules for a policy decision: the error page's (its own
// scheme, addresses the view refuses), then page activity notes what is let
// through, then hand-outs to the desktop, then the local origin's admission.
bool ViewController::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (m_error_page.decide_policy(decision, type)) {
    return true;
  }
  m_activity.note_policy_decision(decision, type);
  if (hand_out_navigation(decision, type, m_outside)) {
    return true;
  }
  return refuses_local_navigation(decision, type);
}

// A page that is not local may not take the window onto the local origin:
// only the shell's own navigations and local pages may go there. Returns
// true when the navigation was refused.
bool ViewController::refuses_local_navigation(WebKitPolicyDecision* decision,
                                              WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = webkit_uri_request_get_uri(request);
  if (target == nullptr || !is_local_url(target)) {
    return false;
  }
  // A redirect answers a request that went elsewhere: its target is chosen
  // by whoever answered, never by the shell.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      !webkit_navigation_action_is_redirect(action)) {
    // Kept until a page commits: the shell may ask for the same address
    // twice before the first request is decided (the configured page and
    // the start navigation, both local), and the second cancels the first.
    if (!m_navigation.shell_navigation.empty() && m_navigation.shell_navigation == target) {
      return false;
    }
    if (m_navigation.committed_local) {
      return false;
    }
    // The shell's page for a local page that stopped: "Try again" brings
    // that page back, and nothing else of the local origin.
    if (m_navigation.error_page_for_local && m_navigation.committed_url == target) {
      return false;
    }
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

void ViewController::web_process_terminated(WebKitWebProcessTerminationReason reason) {
  m_error_page.web_process_terminated(reason);
  restore_page_cache();
  navigation_settled();
}

void ViewController::navigate(std::string address) {
  if (m_view == nullptr) {
    return;
  }
  m_activity.person_navigation();
  Navigation& nav = m_navigation;
  if (!nav.in_flight) {
    start_navigation(std::move(address));
    return;
  }
  // The server's page at start waits for the local page to commit; its web
  // process can start meanwhile.
  if (m_fresh != nullptr && nav.commits == 0 && is_local_url(nav.shell_navigation)) {
    if (is_web_address(address)) {
      m_fresh->prepare_fresh_view(address);
    } else {
      m_fresh->drop_fresh_view();
    }
  }
  nav.waiting = std::move(address);
  // The shell's own page is served from memory and always settles (it
  // commits, fails or loses its process), so it is never stuck the way a
  // server that never answers is; stopping it would only race its commit
  // against the newer load. The newer one waits for it to settle.
  if (is_local_url(nav.shell_navigation)) {
    return;
  }
  const gint64 age = g_get_monotonic_time() - nav.started;
  const gint64 wait = supersede_after(nav.superseded);
  if (age >= wait) {
    supersede_navigation();
  } else if (nav.supersede_timer == 0) {
    const auto left_ms = static_cast<guint>((wait - age + 999) / 1000);
    nav.supersede_timer = g_timeout_add_once(
        left_ms,
        [](gpointer self) {
          auto* controller = static_cast<ViewController*>(self);
          controller->m_navigation.supersede_timer = 0;
          controller->supersede_navigation();
        },
        this);
  }
}

void ViewController::reload() {
  if (m_view == nullptr) {
    return;
  }
  m_activity.person_navigation();
  webkit_web_view_reload(m_view);
}

void ViewController::print_for_person() {
  if (m_view != nullptr) {
    m_activity.print_for_person();
  }
}

void ViewController::start_navigation(std::string address) {
  // The load goes into this view: a view prepared for it is of no more use.
  if (m_fresh != nullptr) {
    m_fresh->drop_fresh_view();
  }
  Navigation& nav = m_navigation;
  nav.shell_navigation = std::move(address);
  nav.in_flight = true;
  nav.started = g_get_monotonic_time();
  // A local page left for a remote one can never be shown again (a remote
  // page may not go back to the local origin), so WebKit's page cache would
  // only keep its web process alive, suspended, for nothing.
  if (nav.committed_local && !is_local_url(nav.shell_navigation) && !nav.page_cache_off) {
    nav.page_cache_off = true;
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(m_view), FALSE);
  }
  if (m_error_page.show_if_restricted_port(nav.shell_navigation)) {
    return;
  }
  webkit_web_view_load_uri(m_view, nav.shell_navigation.c_str());
}

void ViewController::restore_page_cache() {
  if (m_navigation.page_cache_off && m_view != nullptr) {
    m_navigation.page_cache_off = false;
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(m_view), TRUE);
  }
}

// The pending load has had its time: it is stopped and the newest
// navigation starts in its place.
void ViewController::supersede_navigation() {
  Navigation& nav = m_navigation;
  if (nav.supersede_timer != 0) {
    g_source_remove(nav.supersede_timer);
    nav.supersede_timer = 0;
  }
  if (!nav.waiting || m_view == nullptr) {
    return;
  }
  // A newer navigation replaces the one that was to follow the ending of
  // the first page's web process; that process then simply stays.
  if (nav.end_process_source != 0) {
    g_source_remove(nav.end_process_source);
    nav.end_process_source = 0;
  }
  std::string next = std::move(*nav.waiting);
  nav.waiting.reset();
  // The stop's own end of the load is not the newest navigation settling.
  nav.superseding = true;
  m_error_page.expect_load_superseded();
  webkit_web_view_stop_loading(m_view);
  nav.superseding = false;
  ++nav.superseded;
  start_navigation(std::move(next));
}

// The navigation in flight has committed, failed or lost its web process.
void ViewController::navigation_settled() {
  Navigation& nav = m_navigation;
  // While the first page's web process is about to be ended, or the window
  // is about to move to a fresh view, the end of that page's own load
  // settles nothing: the server's load may only start once that process is
  // gone, or ending it would take the load with it.
  if (nav.superseding || nav.end_process_source != 0 || nav.moving_to_fresh_view) {
    return;
  }
  nav.in_flight = false;
  nav.superseded = 0;
  if (nav.supersede_timer != 0) {
    g_source_remove(nav.supersede_timer);
    nav.supersede_timer = 0;
  }
  if (!nav.waiting || m_view == nullptr) {
    return;
  }
  // At start the local page commits first and the server waits. Its web
  // process is ended before the server loads: a move to another site would
  // keep it suspended and have WebKit prepare a spare process beside the
  // server's.
  if (nav.commits == 1 && nav.committed_local && !nav.ended_first_process &&
      !is_local_url(*nav.waiting)) {
    nav.ended_first_process = true;
    nav.in_flight = true;
    nav.started = g_get_monotonic_time();
    // With a fresh view for the server, the window moves to it (and ends
    // this view's process), once that view is ready.
    if (m_fresh != nullptr && m_fresh->move_to_fresh_view(*nav.waiting)) {
      nav.moving_to_fresh_view = true;
      return;
    }
    // Not from inside WebKit's own load signal.
    nav.end_process_source = g_idle_add_once(
        [](gpointer self) {
          auto* controller = static_cast<ViewController*>(self);
          controller->m_navigation.end_process_source = 0;
          controller->end_web_process_then_load();
        },
        this);
    return;
  }
  std::string next = std::move(*nav.waiting);
  nav.waiting.reset();
  start_navigation(std::move(next));
}

std::string ViewController::take_waiting_navigation() {
  std::string next = m_navigation.waiting.value_or(std::string());
  m_navigation.waiting.reset();
  return next;
}

void ViewController::stay_in_own_view() {
  m_navigation.moving_to_fresh_view = false;
  end_web_process_then_load();
}

void ViewController::end_web_process_then_load() {
  if (m_view == nullptr) {
    return;
  }
  m_error_page.expect_web_process_end();
  // WebKit reports the end at once (web-process-terminated), which settles
  // this step and starts the waiting load.
  webkit_web_view_terminate_web_process(m_view);
  if (m_navigation.in_flight) {
    navigation_settled();
  }
}

}  // namespace pellix::browser::gtk
