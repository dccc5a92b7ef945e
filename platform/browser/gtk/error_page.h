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

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/browser/error_page.h"

namespace pellix::browser::gtk {

class CertificateTrust;
class TrustBar;

// Where the view is with the shell's page: asked for, its load started, or
// neither. A load that starts after the page's own is someone else's.
enum class Alternate { kNone, kRequested, kStarted };

// What the error page knows of one view. Its view controller hands it the
// view's signals (error_page's part of them) in the controller's order.
class ViewErrorPage {
 public:
  // `trust`, the application's (none without a settings folder), and `bar`,
  // the view's, outlive this. `origin_settings_path` gives the shell's words
  // for where the person chooses another server (ShellTerms).
  ViewErrorPage(WebKitWebView* view, CertificateTrust* trust, TrustBar& bar,
                std::function<std::string()> origin_settings_path);
  ~ViewErrorPage();
  ViewErrorPage(const ViewErrorPage&) = delete;
  ViewErrorPage& operator=(const ViewErrorPage&) = delete;

  // The view's load events, before anything else hears of them.
  void load_started();
  void load_finished();
  void committed();
  // A policy decision, before any other rule: true when the error page
  // took it (the navigation is ignored).
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool load_failed(WebKitLoadEvent event, const char* uri, GError* error);
  bool tls_errors(const char* uri, GTlsCertificate* certificate, GTlsCertificateFlags errors);
  void resource_load_started(WebKitWebResource* resource);
  void web_process_terminated(WebKitWebProcessTerminationReason reason);

  // For an http or https address on a port that browsers refuse to connect
  // to (the Fetch standard's bad ports), which WebKit drops without failing
  // the load: shows the error page in its place and returns true.
  bool show_if_restricted_port(const std::string& address);

  // Whether the view's committed document is the shell's error page (whose
  // address, for WebKit, is the failed one).
  bool shows_error_page() const { return m_showing_error; }

  // The shell is about to end the view's web process itself
  // (webkit_web_view_terminate_web_process): that end is no failure to show.
  void expect_web_process_end() { m_ending_process = true; }

  // The shell stops the load in flight for a newer navigation of its own
  // (webkit_web_view_stop_loading, then the newer load): that load's
  // cancellation is no refusal to show.
  void expect_load_superseded();

 private:
  ErrorPage page_for(std::string address, LoadFailureKind kind, std::string technical) const;
  void show(std::string address, LoadFailureKind kind, std::string technical,
            std::optional<CertificateFailure> certificate = std::nullopt,
            bool trust_offered = false);
  bool shows_nothing_of_its_own() const;
  bool shows_remote_page() const;
  void resource_tls_errors(WebKitWebResource* resource, GTlsCertificate* certificate);
  void load_once_allowed(std::string address);
  static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);

  WebKitWebView* m_view;
  CertificateTrust* m_trust;
  TrustBar& m_bar;
  std::function<std::string()> m_origin_settings_path;
  std::string m_committed;  // the address of the document on screen
  std::string m_loading;    // the address of the load in progress
  // An address to load once the current load ends, and how: once the
  // certificate just allowed has reached the network process, or in a new
  // web process after a cancelled load.
  enum class PendingLoad { kOnceAllowed, kInNewProcess };
  std::string m_load_when_finished;
  PendingLoad m_load_how = PendingLoad::kOnceAllowed;
  // The current page, once it has ended and the certificate just allowed
  // for one of its parts has reached the network process.
  bool m_reload_when_finished = false;
  unsigned m_retried_cancelled = 0;  // since the last page of its own
  bool m_committed_anything = false;
  bool m_showing_error = false;
  Alternate m_alternate = Alternate::kNone;
  std::string m_failed_address;
  bool m_retry_armed = false;
  gulong m_monitor_handler = 0;
  // About the load in progress.
  std::string m_refused_target;
  std::string m_redirect_target;  // where the last redirect of the load pointed
  // Navigations asked for (not redirects), all told and when the load
  // started: a load cancelled with no newer one asked for was given up by
  // the web view itself, and nothing else is coming.
  unsigned m_navigations = 0;
  unsigned m_navigations_at_start = 0;
  unsigned m_status = 0;
  bool m_attachment = false;
  bool m_showable = true;
  // The shell ends the web process itself next.
  bool m_ending_process = false;
  // What the page's resources hold to reach this: empty once it is gone
  // (a resource can report after its view's controller went).
  std::shared_ptr<ViewErrorPage*> m_alive;
};

}  // namespace pellix::browser::gtk
