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

// Attempts after the network layer ended a first load as cancelled.
constexpr unsigned kCancelledRetries = 3;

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

}  // namespace

ViewErrorPage::ViewErrorPage(WebKitWebView* view, CertificateTrust* trust, TrustBar& bar,
                             std::function<std::string()> origin_settings_path)
    : m_view(view),
      m_trust(trust),
      m_bar(bar),
      m_origin_settings_path(std::move(origin_settings_path)),
      m_alive(std::make_shared<ViewErrorPage*>(this)) {
  m_monitor_handler = g_signal_connect(g_network_monitor_get_default(), "network-changed",
                                       G_CALLBACK(on_network_changed), this);
}

ViewErrorPage::~ViewErrorPage() {
  *m_alive = nullptr;
  g_signal_handler_disconnect(g_network_monitor_get_default(), m_monitor_handler);
}

// Nothing of a page is on screen: before the first commit, a blank page, or
// the shell's own page.
bool ViewErrorPage::shows_nothing_of_its_own() const {
  return !m_committed_anything || m_committed.empty() || m_committed == "about:blank" ||
         m_showing_error;
}

// A page from the network: neither the local origin, nor a file, nor blank.
bool ViewErrorPage::shows_remote_page() const {
  return m_committed_anything && !m_committed.empty() && m_committed != "about:blank" &&
         !is_local_url(m_committed) && !has_scheme(m_committed, "file");
}

ErrorPage ViewErrorPage::page_for(std::string address, LoadFailureKind kind,
                                  std::string technical) const {
  ErrorPage page;
  page.address = std::move(address);
  page.kind = kind;
  page.technical = std::move(technical);
  page.origin_settings_path = m_origin_settings_path ? m_origin_settings_path() : std::string();
  return page;
}

void ViewErrorPage::show(std::string address, LoadFailureKind kind, std::string technical,
                         std::optional<CertificateFailure> certificate, bool trust_offered) {
  if (address.empty()) {
    address = "about:blank";
  }
  // An offer belongs to the failure it was made for.
  m_bar.withdraw();
  ErrorPage page = page_for(address, kind, std::move(technical));
  page.certificate = std::move(certificate);
  page.trust_offered = trust_offered;
  const std::string html = build_error_page(page);
  m_alternate = Alternate::kRequested;
  m_failed_address = address;
  m_retry_armed = worth_retrying_when_online(kind);
  const std::string base(kErrorPageBase);
  webkit_web_view_load_alternate_html(m_view, html.c_str(), address.c_str(), base.c_str());
}

void ViewErrorPage::load_started() {
  m_refused_target.clear();
  m_redirect_target.clear();
  m_navigations_at_start = m_navigations;
  m_status = 0;
  m_attachment = false;
  m_showable = true;
  m_alternate = m_alternate == Alternate::kRequested ? Alternate::kStarted : Alternate::kNone;
}

void ViewErrorPage::load_finished() {
  m_loading.clear();
  // Started only now: a load started while the failed one is still
  // finishing is cancelled along with it.
  if (!m_load_when_finished.empty()) {
    std::string address = std::exchange(m_load_when_finished, std::string());
    if (m_load_how == PendingLoad::kOnceAllowed) {
      load_once_allowed(std::move(address));
      return;
    }
    // Nothing of a page is on screen; the process's end is the shell's own.
    m_ending_process = true;
    webkit_web_view_terminate_web_process(m_view);
    webkit_web_view_load_uri(m_view, address.c_str());
    return;
  }
  if (std::exchange(m_reload_when_finished, false)) {
    load_once_allowed({});
  }
}

// Loads the address (none: the current page again) once the certificate
// just allowed has reached the network process, unless something else was
// loaded meanwhile.
void ViewErrorPage::load_once_allowed(std::string address) {
  after_allowances_arrive(
      webkit_web_view_get_network_session(m_view),
      [alive = m_alive, navigations = m_navigations, address = std::move(address)] {
        ViewErrorPage* page = *alive;
        if (page == nullptr || page->m_navigations != navigations || !page->m_loading.empty()) {
          return;
        }
        if (address.empty()) {
          webkit_web_view_reload(page->m_view);
        } else {
          webkit_web_view_load_uri(page->m_view, address.c_str());
        }
      });
}

void ViewErrorPage::committed() {
  const char* uri = webkit_web_view_get_uri(m_view);
  m_committed = uri != nullptr ? uri : "";
  m_committed_anything = true;
  m_showing_error = m_alternate == Alternate::kStarted;
  m_alternate = Alternate::kNone;
  if (!m_showing_error) {
    m_retry_armed = false;
    m_retried_cancelled = 0;
    m_bar.withdraw();
  }
}

// A remote page may not take its window to a file: address, by a link, a
// script or a redirect; a redirect from anywhere may not either (the link
// policy's table says which schemes are kept so).
bool ViewErrorPage::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_main_frame_main_resource(answer)) {
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
      m_status = webkit_uri_response_get_status_code(response);
      m_showable = webkit_response_policy_decision_is_mime_type_supported(answer);
      GCharPtr disposition;
      if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
          headers != nullptr &&
          soup_message_headers_get_content_disposition(headers, disposition.out(), nullptr)) {
        m_attachment = g_ascii_strcasecmp(disposition.get(), "attachment") == 0;
      }
    }
    return false;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Nothing loads on the error page's own scheme; its one address that
  // means something is "Try again", while the page is on screen.
  if (target != nullptr && has_scheme(target, kErrorPageScheme)) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && m_showing_error &&
        !webkit_navigation_action_is_redirect(action) && target == kTryAgainAddress) {
      try_again_later(m_view);
    }
    webkit_policy_decision_ignore(decision);
    return true;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    if (!webkit_navigation_action_is_redirect(action)) {
      ++m_navigations;
    } else if (target != nullptr) {
      m_redirect_target = target;
    }
  }
  if (target == nullptr ||
      !refused_in_view(target, {.redirect = webkit_navigation_action_is_redirect(action) != FALSE,
                                .from_remote_page = shows_remote_page()})) {
    return false;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    m_refused_target = target;
  }
  webkit_policy_decision_ignore(decision);
  return true;
}

bool ViewErrorPage::load_failed(WebKitLoadEvent event, const char* uri, GError* error) {
  const std::string address = uri != nullptr ? uri : "";
  // Once a page has committed, what it already shows is left alone.
  if (event != WEBKIT_LOAD_STARTED) {
    return false;
  }
  // WebKit's own cancellation: the load was given up for another one.
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  // The network layer's: a load of a TLS server whose certificate fails its
  // check ends so, with nothing else going on, when it starts in a web
  // process that is already running (measured on 2 cores: six first loads
  // in ten after the move to a fresh view at start, and a fifth of the
  // attempts after them, some several times over). The network layer then
  // sees the load while it is still connecting to the server for it. A
  // load in a web process that is only starting comes after that and gets
  // the real answer: another attempt (once the failed load has finished)
  // goes to a new web process. After a few the page shows what the network
  // layer said.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && shows_nothing_of_its_own() &&
      m_retried_cancelled < kCancelledRetries && !address.empty()) {
    ++m_retried_cancelled;
    m_load_when_finished = address;
    m_load_how = PendingLoad::kInNewProcess;
    return true;
  }
  const bool interrupted =
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE);
  if (cancelled || interrupted) {
    // A load given up for another one, or an answer that is not a page to
    // show (a download, an empty answer): the page on screen stays, unless
    // there is none, which would leave the window blank.
    if (!shows_nothing_of_its_own()) {
      return false;
    }
    // The failing address of a redirected load is where it was sent; the
    // page is about the one the window asked for.
    const std::string asked_for = m_loading.empty() ? address : m_loading;
    if (!m_refused_target.empty()) {
      show(asked_for, LoadFailureKind::kRefusedAddress,
           text::fill(_("Redirected to {0}"), {m_refused_target}));
      return true;
    }
    if (cancelled) {
      // Given up for a newer load, which shows what it shows; or given up by
      // the web view itself, as it does with a redirect to an address it
      // will not follow, which would leave the window blank.
      if (m_navigations != m_navigations_at_start) {
        return false;
      }
      std::string technical = error->message;
      if (!m_redirect_target.empty()) {
        technical = text::fill(_("Redirected to {0}: {1}"), {m_redirect_target, technical});
      }
      show(asked_for, LoadFailureKind::kRefusedAddress, technical);
      return true;
    }
    if (m_status == 204 || m_status == 205) {
      show(address, LoadFailureKind::kNoPage,
           "HTTP " + std::to_string(m_status) +
               (m_status == 204 ? " No Content" : " Reset Content"));
    } else if (m_attachment || !m_showable) {
      show(address, LoadFailureKind::kDownload, error->message);
    } else {
      show(address, LoadFailureKind::kNoPage, error->message);
    }
    return true;
  }
  show(address, classify(error), error->message);
  return true;
}

bool ViewErrorPage::tls_errors(const char* uri, GTlsCertificate* certificate,
                               GTlsCertificateFlags errors) {
  const std::string address = uri != nullptr ? uri : "";
  const TlsEndpoint endpoint = tls_endpoint(address);
  const std::string& host = endpoint.host;
  if (!host.empty() && m_trust != nullptr &&
      m_trust->vouched_for_by_company_authority(m_view, certificate, host, endpoint.port)) {
    m_load_when_finished = address;
    m_load_how = PendingLoad::kOnceAllowed;
    return true;
  }
  CertificateFailure failure{host, certificate_problems(errors), sha256_fingerprint(certificate)};
  const bool offered =
      !host.empty() && user_can_judge(failure.problems) && !failure.sha256_fingerprint.empty();
  GCharPtr flags(g_flags_to_string(G_TYPE_TLS_CERTIFICATE_FLAGS, errors));
  show(address, LoadFailureKind::kCertificate,
       text::fill(_("TLS certificate check failed: {0}"), {flags.get()}), failure, offered);
  if (offered) {
    m_bar.offer(certificate, failure, address,
                m_trust != nullptr ? m_trust->remembered_file() : std::filesystem::path());
  }
  return true;
}

void ViewErrorPage::web_process_terminated(WebKitWebProcessTerminationReason reason) {
  if (std::exchange(m_ending_process, false) && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    // Nothing is on screen any more: the next load that shows nothing of
    // its own gets the shell's page, as a first load would.
    m_committed.clear();
    return;
  }
  std::string address = m_showing_error      ? m_failed_address
                        : !m_loading.empty() ? m_loading
                                             : m_committed;
  if (address.empty()) {
    const char* uri = webkit_web_view_get_uri(m_view);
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
  show(address, kind, technical);
}

// One more attempt when the network comes back, for a failure of reaching
// the server; a new failure arms it again.
void ViewErrorPage::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* page = static_cast<ViewErrorPage*>(self);
  if (!available || !page->m_retry_armed || !page->m_showing_error) {
    return;
  }
  page->m_retry_armed = false;
  webkit_web_view_reload(page->m_view);
}

// A part of the page (an image, a script, a frame) from another host whose
// certificate the company authority vouches for: the first time, the
// certificate is allowed and the page loaded again once it has finished.
// The page's own failures are otherwise its business.
void ViewErrorPage::resource_tls_errors(WebKitWebResource* resource, GTlsCertificate* certificate) {
  const char* uri = webkit_web_resource_get_uri(resource);
  const TlsEndpoint endpoint = tls_endpoint(uri != nullptr ? uri : "");
  if (!endpoint.host.empty() && m_trust != nullptr &&
      m_trust->vouched_for_by_company_authority(m_view, certificate, endpoint.host,
                                                endpoint.port)) {
    // A part's failure can be told after its page has finished loading
    // (on a busy machine it often is): then nothing would reload it.
    if (m_loading.empty()) {
      load_once_allowed({});
    } else {
      m_reload_when_finished = true;
    }
  }
}

// The address the view is loading, as its main resource names it: a load
// can end its web process before anything commits.
void ViewErrorPage::resource_load_started(WebKitWebResource* resource) {
  if (resource == webkit_web_view_get_main_resource(m_view)) {
    const char* uri = webkit_web_resource_get_uri(resource);
    m_loading = uri != nullptr ? uri : "";
    return;
  }
  using Alive = std::shared_ptr<ViewErrorPage*>;
  g_signal_connect_data(
      resource, "failed-with-tls-errors",
      G_CALLBACK(+[](WebKitWebResource* failed, GTlsCertificate* certificate, GTlsCertificateFlags,
                     gpointer alive) {
        if (ViewErrorPage* page = **static_cast<Alive*>(alive)) {
          page->resource_tls_errors(failed, certificate);
        }
      }),
      new Alive(m_alive), [](gpointer alive, GClosure*) { delete static_cast<Alive*>(alive); },
      G_CONNECT_DEFAULT);
}

bool ViewErrorPage::show_if_restricted_port(const std::string& address) {
  const std::string scheme = scheme_of(address);
  const auto where = host_and_port(address);
  if ((scheme != "http" && scheme != "https") || !where || !where->port ||
      !is_restricted_port(*where->port)) {
    return false;
  }
  // WebKit drops a load on such a port without a word, and would drop the
  // page shown for the address too: this page stands for no address.
  ErrorPage page = page_for(address, LoadFailureKind::kRestrictedPort,
                            "Port " + std::to_string(*where->port) + " is restricted.");
  m_alternate = Alternate::kRequested;
  m_failed_address = address;
  m_retry_armed = false;
  const std::string html = build_error_page(page);
  const std::string base(kErrorPageBase);
  webkit_web_view_load_alternate_html(m_view, html.c_str(), "about:blank", base.c_str());
  return true;
}

void ViewErrorPage::expect_load_superseded() {
  // The load in flight is given up for a newer one, which counts from
  // now: the cancelled load's failure can come back before WebKit asks
  // about the newer one, and it is no address the view refused.
  ++m_navigations;
}

}  // namespace pellix::browser::gtk
