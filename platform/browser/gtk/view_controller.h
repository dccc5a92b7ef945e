// One web view's browser behaviour, in one object its GTK window owns: the
// navigations the shell asks for, what the view has committed, the error
// page, page activity, pop-ups and hand-outs, site permissions, the trust
// bar and the browser chrome. It connects each of the view's WebKit signals
// that several of them need once, and hands every event to them in one
// written order (see load_changed, decide_policy and committed), so that
// no rule depends on which handler GLib happens to call first.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/browser/gtk/browser_chrome.h"
#include "platform/browser/gtk/certificates.h"
#include "platform/browser/gtk/error_page.h"
#include "platform/browser/gtk/page_activity.h"
#include "platform/browser/gtk/site_permissions.h"
#include "platform/browser/link_policy.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {
class GtkApp;
}  // namespace pellix::framework::gtk

namespace pellix::browser::gtk {

using framework::gtk::GtkApp;

// A window that can move its page into a new view of its own. At start the
// local page and the server's page need web processes of their own, and
// starting one takes about a quarter of a second; a second view starts the
// server's beside the local page's, instead of after it.
class FreshViewHost {
 public:
  // Starts a new view's web process on the site of `address`, which the
  // window is about to load.
  virtual void prepare_fresh_view(const std::string& address) = 0;
  // Drops a prepared view that will not be used.
  virtual void drop_fresh_view() = 0;
  // Moves the window to the view prepared for `address`, once that view is
  // ready; false when there is none. The window then either takes the
  // controller's waiting navigation (take_waiting_navigation) and destroys
  // the controller, or has it go on in its own view (stay_in_own_view).
  virtual bool move_to_fresh_view(const std::string& address) = 0;

 protected:
  ~FreshViewHost() = default;
};

class ViewController {
 public:
  // `view` and `content`, its content manager, stay valid objects for the
  // controller's lifetime (the window holds references); `window` is the
  // view's window. `fresh`, if given, outlives the controller.
  ViewController(GtkApp& app, GtkWindow* window, WebKitWebView* view,
                 WebKitUserContentManager* content, FreshViewHost* fresh = nullptr);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // The window's content, built once: the chrome around the page area (the
  // permission and trust bars above the view) and the downloads bar.
  GtkWidget* content() const { return m_content_widget; }

  // The shell's own navigation to `address` (as the web view names it). One
  // at a time: while one has not yet committed or ended, a newer one waits
  // in its place until that one settles or has had its time.
  void navigate(std::string address);
  void reload();
  void print_for_person();

  // What the view shows: the committed address, and whether it is on the
  // local origin (decided once per commit).
  const std::string& committed_url() const { return m_navigation.committed_url; }
  bool committed_local() const { return m_navigation.committed_local; }

  // The page's doings, for the downloads of this view.
  ViewActivity& activity() { return m_activity; }
  OutsideActions& outside_actions() { return m_outside; }

  // GTK destroyed the window: its widgets are gone, and nothing is asked of
  // the view any more.
  void window_destroyed();

  // For a move to a fresh view: the navigation waiting for it, taken from
  // this controller; or, when the move is not made, the waiting navigation
  // goes on in this view.
  const std::optional<std::string>& waiting_navigation() const { return m_navigation.waiting; }
  std::string take_waiting_navigation();
  void stay_in_own_view();

 private:
  // The shell's navigations and what the view has committed.
  struct Navigation {
    std::string committed_url;
    bool committed_local = false;
    // The committed document is the shell's error page for a local address.
    bool error_page_for_local = false;
    // The address the shell itself last asked for; the only way onto the
    // local origin from a page that is not local.
    std::string shell_navigation;
    // Whether that navigation has yet to commit or end, and the newest one
    // asked for meanwhile.
    bool in_flight = false;
    std::optional<std::string> waiting;
    // When the navigation in flight started (monotonic, microseconds), the
    // timer that lets a waiting one replace it, and whether the controller
    // is stopping it for that; how many it replaced since one last settled.
    gint64 started = 0;
    unsigned superseded = 0;
    guint supersede_timer = 0;
    bool superseding = false;
    // Pages committed so far, and whether the first local page's web
    // process was already ended for the move to a remote one.
    unsigned commits = 0;
    bool ended_first_process = false;
    // The idle source that ends that process; 0 when none is pending.
    guint end_process_source = 0;
    // The window is moving to a fresh view for the waiting navigation.
    bool moving_to_fresh_view = false;
    // The page cache is off for a move from a local page to a remote one.
    bool page_cache_off = false;
  };

  // What happens when the view commits a page, in this order.
  void committed();
  void load_changed(WebKitLoadEvent event);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool refuses_local_navigation(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void web_process_terminated(WebKitWebProcessTerminationReason reason);

  void start_navigation(std::string address);
  void navigation_settled();
  void supersede_navigation();
  void end_web_process_then_load();
  void restore_page_cache();
  void stop_sources();
  void disconnect();

  GtkApp& m_app;
  FreshViewHost* m_fresh;
  WebKitWebView* m_view;  // null once the window is destroyed
  WebKitUserContentManager* m_content;
  Navigation m_navigation;
  OutsideActions m_outside;
  ViewActivity m_activity;
  TrustBar m_trust_bar;
  ViewErrorPage m_error_page;
  std::unique_ptr<ViewPermissions> m_permissions;
  std::unique_ptr<BrowserChrome> m_chrome;
  GtkWidget* m_content_widget = nullptr;
  // Held so that it can be disconnected whatever GTK did to the view.
  GObjectPtr<GtkEventController> m_input;
};

}  // namespace pellix::browser::gtk
