#include "platform/browser/gtk/error_page.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/browser/addresses.h"
#include "platform/browser/error_page.h"
#include "platform/browser/gtk/certificates.h"
#include "platform/browser/link_policy.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/system/glib_ptr.h"
#include "platform/text/i18n.h"

namespace pellix::browser::gtk {

using framework::gtk::is_local_url;

namespace {

constexpr const char* kStateKey = "pellix-error-page";

// Where the view is with the shell's page: asked for, its load started, or
// neither. A load that starts after the page's own is someone else's.
enum class Alternate { kNone, kRequested, kStarted };

struct ViewState {
  WebKitWebView* view = nullptr;  // owns this state
  CertificateTrust* trust = nullptr;
  std::string committed;           // the address of the document on screen
  std::string loading;             // the address of the load in progress
  std::string load_when_finished;  // an address to load once the current load ends
  bool reload_when_finished = false;
  bool retried_cancelled = false;  // since the last page of its own
  bool committed_anything = false;
  bool showing_error = false;
  Alternate alternate = Alternate::kNone;
  std::string failed_address;
  bool retry_armed = false;
  gulong monitor_handler = 0;
  // About the load in progress.
  std::string refused_target;
  std::string redirect_target;  // where the last redirect of the load pointed
  // Navigations asked for (not redirects), all told and when the load
  // started: a load cancelled with no newer one asked for was given up by
  // the web view itself, and nothing else is coming.
  unsigned navigations = 0;
  unsigned navigations_at_start = 0;
  unsigned status = 0;
  bool attachment = false;
  bool showable = true;
  // The shell ends the web process itself next.
  bool ending_process = false;
};

// The host a certificate was presented for, and its port (443 unless the
// address names another); no host when the address has none.
struct TlsEndpoint {
  std::string host;
  std::uint16_t port = 443;
};

TlsEndpoint tls_endpoint(std::string_view address) {
  auto where = host_and_port(address);
  if (!where) {
    return {};
  }
  return {where->host, where->port.value_or(443)};
}

// Nothing of a page is on screen: before the first commit, a blank page, or
// the shell's own page.
bool shows_nothing_of_its_own(const ViewState& state) {
  return !state.committed_anything || state.committed.empty() || state.committed == "about:blank" ||
         state.showing_error;
}

// A page from the network: neither the local origin, nor a file, nor blank.
bool shows_remote_page(const ViewState& state) {
  return state.committed_anything && !state.committed.empty() && state.committed != "about:blank" &&
         !is_local_url(state.committed) && !has_scheme(state.committed, "file");
}

LoadFailureKind classify(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) {
    return LoadFailureKind::kNameNotResolved;
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_HOST_NOT_FOUND:
        return LoadFailureKind::kNameNotResolved;
      case G_IO_ERROR_CONNECTION_REFUSED:
        return LoadFailureKind::kConnectionRefused;
      case G_IO_ERROR_CONNECTION_CLOSED:
        return LoadFailureKind::kConnectionReset;
      case G_IO_ERROR_TIMED_OUT:
        return LoadFailureKind::kTimedOut;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return LoadFailureKind::kNetworkUnreachable;
      default:
        break;
    }
  }
  return LoadFailureKind::kOther;
}

void show(ViewState& state, std::string address, LoadFailureKind kind, std::string technical,
          std::optional<CertificateFailure> certificate = std::nullopt,
          bool trust_offered = false) {
  if (address.empty()) {
    address = "about:blank";
  }
  // An offer belongs to the failure it was made for.
  withdraw_certificate_offer(state.view);
  ErrorPage page{address, kind, std::move(technical), std::move(certificate), trust_offered};
  const std::string html = build_error_page(page);
  state.alternate = Alternate::kRequested;
  state.failed_address = address;
  state.retry_armed = worth_retrying_when_online(kind);
  const std::string base(kErrorPageBase);
  webkit_web_view_load_alternate_html(state.view, html.c_str(), address.c_str(), base.c_str());
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  if (event == WEBKIT_LOAD_STARTED) {
    state.refused_target.clear();
    state.redirect_target.clear();
    state.navigations_at_start = state.navigations;
    state.status = 0;
    state.attachment = false;
    state.showable = true;
    state.alternate =
        state.alternate == Alternate::kRequested ? Alternate::kStarted : Alternate::kNone;
    return;
  }
  if (event == WEBKIT_LOAD_FINISHED) {
    state.loading.clear();
    // Started only now: a load started while the failed one is still
    // finishing is cancelled along with it.
    if (!state.load_when_finished.empty()) {
      const std::string address = std::exchange(state.load_when_finished, std::string());
      webkit_web_view_load_uri(view, address.c_str());
      return;
    }
    if (std::exchange(state.reload_when_finished, false)) {
      webkit_web_view_reload(view);
      return;
    }
  }
  if (event != WEBKIT_LOAD_COMMITTED) {
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  state.committed = uri != nullptr ? uri : "";
  state.committed_anything = true;
  state.showing_error = state.alternate == Alternate::kStarted;
  state.alternate = Alternate::kNone;
  if (!state.showing_error) {
    state.retry_armed = false;
    state.retried_cancelled = false;
    withdraw_certificate_offer(view);
  }
}

// Reloading the shell's page loads the address it stands for. Not from
// inside the policy decision that asked for it.
void try_again_later(WebKitWebView* view) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        webkit_web_view_reload(WEBKIT_WEB_VIEW(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(view), g_object_unref);
}

// A remote page may not take its window to a file: address, by a link, a
// script or a redirect; a redirect from anywhere may not either (the link
// policy's table says which schemes are kept so).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(answer)) {
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
      state.status = webkit_uri_response_get_status_code(response);
      state.showable = webkit_response_policy_decision_is_mime_type_supported(answer);
      GCharPtr disposition;
      if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
          headers != nullptr &&
          soup_message_headers_get_content_disposition(headers, disposition.out(), nullptr)) {
        state.attachment = g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
      }
    }
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Nothing loads on the error page's own scheme; its one address that
  // means something is "Try again", while the page is on screen.
  if (target != nullptr && has_scheme(target, kErrorPageScheme)) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && state.showing_error &&
        !webkit_navigation_action_is_redirect(action) && target == kTryAgainAddress) {
      try_again_later(state.view);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (!webkit_navigation_action_is_redirect(action)) {
      ++state.navigations;
    } else if (target != nullptr) {
      state.redirect_target = target;
    }
  }
  if (target == nullptr ||
      !refused_in_view(target, {.redirect = webkit_navigation_action_is_redirect(action) != FALSE,
                                .from_remote_page = shows_remote_page(state)})) {
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    state.refused_target = target;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, const char* uri, GError* error,
                        gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  const std::string address = uri != nullptr ? uri : "";
  // Once a page has committed, what it already shows is left alone.
  if (event != WEBKIT_LOAD_STARTED) {
    return FALSE;
  }
  // WebKit's own cancellation: the load was given up for another one.
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  // The network layer's: now and then the first load of a TLS server ends
  // so, with nothing else going on. One more attempt (once the failed load
  // has finished) gets the real answer; a second one shows the page.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && shows_nothing_of_its_own(state) &&
      !state.retried_cancelled && !address.empty()) {
    state.retried_cancelled = true;
    state.load_when_finished = address;
    return TRUE;
  }
  const bool interrupted =
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE);
  if (cancelled || interrupted) {
    // A load given up for another one, or an answer that is not a page to
    // show (a download, an empty answer): the page on screen stays, unless
    // there is none, which would leave the window blank.
    if (!shows_nothing_of_its_own(state)) {
      return FALSE;
    }
    // The failing address of a redirected load is where it was sent; the
    // page is about the one the window asked for.
    const std::string asked_for = state.loading.empty() ? address : state.loading;
    if (!state.refused_target.empty()) {
      show(state, asked_for, LoadFailureKind::kRefusedAddress,
           text::fill(_("Redirected to {0}"), {state.refused_target}));
      return TRUE;
    }
    if (cancelled) {
      // Given up for a newer load, which shows what it shows; or given up by
      // the web view itself, as it does with a redirect to an address it
      // will not follow, which would leave the window blank.
      if (state.navigations != state.navigations_at_start) {
        return FALSE;
      }
      std::string technical = error->message;
      if (!state.redirect_target.empty()) {
        technical = text::fill(_("Redirected to {0}: {1}"), {state.redirect_target, technical});
      }
      show(state, asked_for, LoadFailureKind::kRefusedAddress, technical);
      return TRUE;
    }
    if (state.status == 204 || state.status == 205) {
      show(state, address, LoadFailureKind::kNoPage,
           "HTTP " + std::to_string(state.status) +
               (state.status == 204 ? " No Content" : " Reset Content"));
    } else if (state.attachment || !state.showable) {
      show(state, address, LoadFailureKind::kDownload, error->message);
    } else {
      show(state, address, LoadFailureKind::kNoPage, error->message);
    }
    return TRUE;
  }
  show(state, address, classify(error), error->message);
  return TRUE;
}

gboolean on_tls_errors(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                       GTlsCertificateFlags errors, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  const std::string address = uri != nullptr ? uri : "";
  const TlsEndpoint endpoint = tls_endpoint(address);
  const std::string& host = endpoint.host;
  if (!host.empty() && state.trust != nullptr &&
      state.trust->vouched_for_by_company_authority(view, certificate, host, endpoint.port)) {
    state.load_when_finished = address;
    return TRUE;
  }
  CertificateFailure failure{host, certificate_problems(errors), sha256_fingerprint(certificate)};
  const bool offered =
      !host.empty() && user_can_judge(failure.problems) && !failure.sha256_fingerprint.empty();
  GCharPtr flags(g_flags_to_string(G_TYPE_TLS_CERTIFICATE_FLAGS, errors));
  show(state, address, LoadFailureKind::kCertificate,
       text::fill(_("TLS certificate check failed: {0}"), {flags.get()}), failure, offered);
  if (offered) {
    offer_certificate_trust(
        view, certificate, failure, address,
        state.trust != nullptr ? state.trust->remembered_file() : std::filesystem::path());
  }
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  if (std::exchange(state.ending_process, false) &&
      reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    // Nothing is on screen any more: the next load that shows nothing of
    // its own gets the shell's page, as a first load would.
    state.committed.clear();
    return;
  }
  std::string address = state.showing_error      ? state.failed_address
                        : !state.loading.empty() ? state.loading
                                                 : state.committed;
  if (address.empty()) {
    const char* uri = webkit_web_view_get_uri(view);
    address = uri != nullptr ? uri : "";
  }
  LoadFailureKind kind = LoadFailureKind::kWebProcessEnded;
  std::string technical = _("The web process was ended.");
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) {
    kind = LoadFailureKind::kWebProcessCrashed;
    technical = _("The web process crashed.");
  } else if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
    kind = LoadFailureKind::kWebProcessOutOfMemory;
    technical = _("The web process went over its memory limit.");
  }
  show(state, address, kind, technical);
}

// One more attempt when the network comes back, for a failure of reaching
// the server; a new failure arms it again.
void on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  if (!available || !state.retry_armed || !state.showing_error) {
    return;
  }
  state.retry_armed = false;
  webkit_web_view_reload(state.view);
}

void destroy_state(gpointer data) {
  auto* state = static_cast<ViewState*>(data);
  if (state->monitor_handler != 0) {
    g_signal_handler_disconnect(g_network_monitor_get_default(), state->monitor_handler);
  }
  delete state;
}

// A part of the page (an image, a script, a frame) from another host whose
// certificate the company authority vouches for: the first time, the
// certificate is allowed and the page loaded again once it has finished.
// The page's own failures are otherwise its business.
void on_resource_tls_errors(WebKitWebResource* resource, GTlsCertificate* certificate,
                            GTlsCertificateFlags, gpointer data) {
  auto& state = *static_cast<ViewState*>(data);
  const char* uri = webkit_web_resource_get_uri(resource);
  const TlsEndpoint endpoint = tls_endpoint(uri != nullptr ? uri : "");
  if (!endpoint.host.empty() && state.trust != nullptr &&
      state.trust->vouched_for_by_company_authority(state.view, certificate, endpoint.host,
                                                    endpoint.port)) {
    // A part's failure can be told after its page has finished loading
    // (on a busy machine it often is): then nothing would reload it.
    if (state.loading.empty()) {
      webkit_web_view_reload(state.view);
    } else {
      state.reload_when_finished = true;
    }
  }
}

// The address the view is loading, as its main resource names it: a load
// can end its web process before anything commits.
void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*,
                              gpointer data) {
  if (resource == webkit_web_view_get_main_resource(view)) {
    const char* uri = webkit_web_resource_get_uri(resource);
    static_cast<ViewState*>(data)->loading = uri != nullptr ? uri : "";
    return;
  }
  g_signal_connect(resource, "failed-with-tls-errors", G_CALLBACK(on_resource_tls_errors), data);
}

}  // namespace

bool show_if_restricted_port(WebKitWebView* view, const std::string& address) {
  const std::string scheme = scheme_of(address);
  const auto where = host_and_port(address);
  if ((scheme != "http" && scheme != "https") || !where || !where->port ||
      !is_restricted_port(*where->port)) {
    return false;
  }
  auto* state = static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kStateKey));
  if (state == nullptr) {
    return false;
  }
  // WebKit drops a load on such a port without a word, and would drop the
  // page shown for the address too: this page stands for no address.
  ErrorPage page;
  page.address = address;
  page.kind = LoadFailureKind::kRestrictedPort;
  page.technical = "Port " + std::to_string(*where->port) + " is restricted.";
  state->alternate = Alternate::kRequested;
  state->failed_address = address;
  state->retry_armed = false;
  const std::string html = build_error_page(page);
  const std::string base(kErrorPageBase);
  webkit_web_view_load_alternate_html(view, html.c_str(), "about:blank", base.c_str());
  return true;
}

bool shows_error_page(WebKitWebView* view) {
  auto* state = static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kStateKey));
  return state != nullptr && state->showing_error;
}

void expect_web_process_end(WebKitWebView* view) {
  if (auto* state = static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kStateKey))) {
    state->ending_process = true;
  }
}

void expect_load_superseded(WebKitWebView* view) {
  if (auto* state = static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kStateKey))) {
    // The load in flight is given up for a newer one, which counts from
    // now: the cancelled load's failure can come back before WebKit asks
    // about the newer one, and it is no address the view refused.
    ++state->navigations;
  }
}

void attach_error_page(WebKitWebView* view, CertificateTrust* trust) {
  auto* state = new ViewState();
  state->view = view;
  state->trust = trust;
  g_object_set_data_full(G_OBJECT(view), kStateKey, state, destroy_state);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), state);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), state);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state);
  state->monitor_handler = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                            G_CALLBACK(on_network_changed), state);
}

}  // namespace pellix::browser::gtk
