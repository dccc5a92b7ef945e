// Private certificates: the ones the user chose to trust (remembered per host
// and fingerprint in the settings folder), a company's own certificate
// authority given as a PEM file there, and the native bar and dialog through
// which the user trusts a certificate. Nothing here is reachable from a page:
// the bar sits above the web view, outside it.
//
// This trust is the web view's only. The updater has its own HTTP client and
// its own rules, which nothing here touches.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/browser/error_page.h"
#include "platform/browser/gtk/company_authority.h"

namespace pellix::browser::gtk {

// The application's certificate trust: the settings folder the user's
// choices are remembered in, the company authority file there, and what
// that authority vouched for in this run. The GTK application owns it,
// makes it where the network session is set up, before any page loads, and
// keeps it until its windows are gone; the UI thread's only.
class CertificateTrust {
 public:
  // Hands the session every remembered certificate whose fingerprint still
  // matches, and starts reading the company authority file.
  CertificateTrust(WebKitNetworkSession* session, std::filesystem::path settings_folder);
  CertificateTrust(const CertificateTrust&) = delete;
  CertificateTrust& operator=(const CertificateTrust&) = delete;

  // When the company authority file vouches for the certificate on that
  // host (a chain to it, the right name, in date), allows the certificate
  // for the host in the view's session and returns true. Each certificate is
  // vouched for once per run, so a server that still fails cannot make a
  // loop, and checked once per host and version of the file: the file is
  // parsed in the background at start and again only after it changed, and
  // a refusal holds for every further resource until then.
  bool vouched_for_by_company_authority(WebKitWebView* view, GTlsCertificate* certificate,
                                        const std::string& host, std::uint16_t port);

  // Where a certificate the user chooses to trust is remembered.
  std::filesystem::path remembered_file() const;

 private:
  std::filesystem::path m_folder;
  CompanyAuthority m_authority;
  // Certificates the company authority vouched for in this run, as host +
  // " " + fingerprint.
  std::set<std::string> m_vouched;
};

// Runs `then` on the UI thread once the network process has taken in every
// certificate allowed in `session` before this call. An allowance goes to
// the network process on the UI process's own channel, a load through the
// web process on another one: a load started at once can reach the network
// layer first, on a busy machine, and fail its check once more. An answer
// the network process sends on the allowance's channel comes after it.
void after_allowances_arrive(WebKitNetworkSession* session, std::function<void()> then);

// The problems of a certificate, in the error page's terms.
std::uint32_t certificate_problems(GTlsCertificateFlags flags);

// "AB:CD:..." of the certificate's DER bytes; empty when it has none.
std::string sha256_fingerprint(GTlsCertificate* certificate);

struct TrustOffer;

// The native bar above one view through which the person trusts a
// certificate the error page offers, and its dialog. Held by the view's
// controller.
class TrustBar {
 public:
  explicit TrustBar(WebKitWebView* view);
  ~TrustBar();
  TrustBar(const TrustBar&) = delete;
  TrustBar& operator=(const TrustBar&) = delete;

  // The bar, hidden until a certificate is offered; the window's widget
  // tree owns it.
  GtkWidget* widget() const { return m_widgets.bar; }

  // Shows the bar; choosing to trust in its dialog remembers the
  // certificate in `remember_in` (none: only until the shell ends), allows
  // it for the host and loads `address` again.
  void offer(GTlsCertificate* certificate, const CertificateFailure& failure,
             const std::string& address, std::filesystem::path remember_in);

  // Hides the bar, e.g. once the view shows a page of its own again.
  void withdraw();

  // The window's widgets are gone: nothing of them is touched any more.
  void widgets_gone() { m_widgets = {}; }

 private:
  struct Widgets {
    GtkWidget* bar = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* trust = nullptr;
    GtkWidget* close = nullptr;
  };

  void open_dialog();
  void trust(const TrustOffer& offer);
  void set_message(const std::string& text);

  WebKitWebView* m_view;
  Widgets m_widgets;
  // The offer on the bar; none once it is withdrawn or has become a notice.
  std::shared_ptr<TrustOffer> m_offer;
  // What an open dialog holds to reach the bar: empty once the bar is gone.
  std::shared_ptr<TrustBar*> m_alive;
};

// The window's content: the web view under its certificate bar.
GtkWidget* new_page_area(WebKitWebView* view, TrustBar& bar);

}  // namespace pellix::browser::gtk
