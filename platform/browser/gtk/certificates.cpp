/*
 * Makes the WebKit network session accept, for one host at a time, a server certificate that
 * failed its check. CertificateTrust does this without asking: it applies the remembered
 * certificates when constructed, and later checks a failing one against the company authority's
 * database. TrustBar asks the user: offer() shows the bar, its button opens a dialog, and the
 * dialog's trust button calls trust(), which stores the certificate, allows it and loads the
 * address again. That load waits for after_allowances_arrive(), because the allowance has to reach
 * the network process first. Dialogs and pending callbacks can outlive the bar, so they reach it
 * through m_alive, which the destructor clears.
 */
#include "platform/browser/gtk/certificates.h"

#include <array>
#include <expected>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "platform/browser/gtk/notice_bar.h"
#include "platform/browser/gtk/stylesheet.h"
#include "platform/browser/trusted_certificates.h"
#include "platform/system/glib_ptr.h"
#include "platform/text/i18n.h"

namespace pellix::browser::gtk {

// All that trust() needs later, when the page that failed may be long gone. The bar and an open
// dialog share it, so neither depends on the other keeping it.
struct TrustOffer {
  GObjectPtr<GTlsCertificate> certificate;
  CertificateFailure failure;
  std::string address;
  std::filesystem::path remember_in;  // empty: there is no settings folder
};

namespace {

// The property hands over an allocated string; `owned` frees it after the result has been copied
// out. A certificate without PEM data gives an empty string.
std::string pem_of(GTlsCertificate* certificate) {
  gchar* pem = nullptr;
  g_object_get(certificate, "certificate-pem", &pem, nullptr);
  GCharPtr owned(pem);
  return pem != nullptr ? std::string(pem) : std::string();
}

// The selectors repeat the class names used in TrustBar's constructor and in open_dialog(), so a
// name has to change in both places. Text and background colours are set together, so the contrast
// does not depend on the theme.
void install_bar_style() {
  // A warning colour that reads the same on light and dark themes, like the
  // bars of GNOME's own applications.
  use_stylesheet(
      ".pellix-certificate-bar { background-color: #f8e45c; color: "
      "#1c1c1c; padding: 6px 12px; border-bottom: 1px solid #c4a000; }"
      ".pellix-certificate-bar button { color: #1c1c1c; "
      "background-image: none; background-color: #fdf6c8; "
      "border: 1px solid #a38900; box-shadow: none; }"
      ".pellix-certificate-bar button:hover { background-color: "
      "#ffffff; }"
      ".pellix-certificate-bar button:active { background-color: "
      "#f0e08a; }"
      ".pellix-fingerprint { font-family: monospace; }");
}

// The fingerprint in two lines of sixteen pairs, so that it can be read and
// compared without scrolling.
std::string two_lines(const std::string& fingerprint) {
  // Sixteen pairs of digits with fifteen separators between them: 32 + 15 = 47 characters. A full
  // fingerprint of 32 pairs has 95, so the first line takes positions 0 to 46, the separator at 47
  // becomes the line break, and the second line starts at 48.
  constexpr std::size_t kHalf = 16 * 3 - 1;
  // Anything of 48 characters or fewer has nothing to put on a second line and comes back
  // unchanged, the empty string included.
  if (fingerprint.size() <= kHalf + 1) {
    return fingerprint;
  }
  return fingerprint.substr(0, kHalf) + "\n" + fingerprint.substr(kHalf + 1);
}

// With `markup` the text is parsed as Pango markup, so any value filled into it at run time has to
// go through escaped_markup() first. Without it the text is shown literally.
GtkWidget* wrapped_label(const std::string& text, bool markup = false) {
  GtkWidget* label = gtk_label_new(nullptr);
  if (markup) {
    gtk_label_set_markup(GTK_LABEL(label), text.c_str());
  } else {
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
  }
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  // Limits the label's natural width, so that long sentences wrap instead of stretching the
  // dialog, which the user cannot resize.
  gtk_label_set_max_width_chars(GTK_LABEL(label), 56);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  return label;
}

// Turns characters such as & and < into entities, so "a&b" becomes "a&amp;b" and a host name
// cannot break or alter the markup around it.
std::string escaped_markup(const std::string& text) {
  GCharPtr escaped(g_markup_escape_text(text.c_str(), -1));
  return escaped.get();
}

// What the dialog's trust button needs: the bar it was opened from (gone
// with its window) and the offer it shows.
struct DialogState {
  // Points to the bar's m_alive cell, not to the bar: the cell outlives the bar and holds null
  // once the bar is destroyed.
  std::shared_ptr<TrustBar*> bar;
  GtkWindow* dialog;
  // Shared ownership keeps the offer valid throughout trust(), even though trust() drops the bar's
  // own reference on the way.
  std::shared_ptr<TrustOffer> offer;
};

}  // namespace

void TrustBar::set_message(const std::string& text) {
  if (m_widgets.label != nullptr) {
    gtk_label_set_text(GTK_LABEL(m_widgets.label), text.c_str());
  }
}

// The user chose to trust the offered certificate.
void TrustBar::trust(const TrustOffer& offer) {
  const CertificateFailure& failure = offer.failure;
  // The result decides what the bar shows further down, not whether the certificate is allowed.
  // Without a settings folder nothing is written, and the failure carries its own reason for the
  // message.
  auto remembered =
      offer.remember_in.empty()
          ? std::expected<void, std::string>(std::unexpect, "there is no settings folder")
          : remember_trusted_certificate(
                offer.remember_in, TrustedCertificate{failure.host, failure.sha256_fingerprint,
                                                      pem_of(offer.certificate.get())});
  webkit_network_session_allow_tls_certificate_for_host(
      webkit_web_view_get_network_session(m_view), offer.certificate.get(), failure.host.c_str());
  // The load happens after this call has returned, when the dialog and the offer it holds may be
  // gone, so the callback gets its own copy.
  const std::string address = offer.address;
  if (remembered) {
    withdraw();
  } else if (m_widgets.bar != nullptr) {
    // Trusted all the same, but only until the shell ends. The bar says so
    // until the user closes it: it is no longer an offer, so the next page
    // does not take it away.
    set_message(text::fill(_("The certificate of {0} is trusted until Pellix is closed, "
                             "because it could not be remembered: {1}"),
                           {failure.host, remembered.error()}));
    gtk_widget_set_visible(m_widgets.trust, FALSE);
    gtk_widget_set_visible(m_widgets.close, TRUE);
    // Reset directly and not through withdraw(), which would hide the bar. With no offer set,
    // later calls to withdraw() return early and leave the notice up.
    m_offer.reset();
  }
  // The allowance travels to the network process asynchronously. Loading straight away could meet
  // the old decision and fail on the same certificate again.
  after_allowances_arrive(webkit_web_view_get_network_session(m_view), [alive = m_alive, address] {
    if (TrustBar* bar = *alive) {
      webkit_web_view_load_uri(bar->m_view, address.c_str());
    }
  });
}

void TrustBar::open_dialog() {
  if (!m_offer) {
    return;
  }
  // The dialog keeps the offer it displays. If the bar gets another offer meanwhile, the trust
  // button still applies to the host and fingerprint the user has read.
  std::shared_ptr<TrustOffer> offer = m_offer;
  WebKitWebView* view = m_view;
  const CertificateFailure& failure = offer->failure;

  GtkWidget* dialog = gtk_window_new();
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, _("Trust Certificate"));
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_destroy_with_parent(window, TRUE);
  // The view may not sit in a window, in which case the dialog has no parent. With one, it stays
  // above that window and is destroyed along with it.
  if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view));
      root != nullptr && GTK_IS_WINDOW(root)) {
    gtk_window_set_transient_for(window, GTK_WINDOW(root));
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 24);
  gtk_widget_set_margin_bottom(box, 20);
  gtk_widget_set_margin_start(box, 24);
  gtk_widget_set_margin_end(box, 24);

  GtkWidget* heading_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning");
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 48);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(heading_row), icon);
  // The host name is put inside markup here, so the filled-in sentence is escaped before the span
  // is added around it. The label with the problem text further down is plain and needs no
  // escaping.
  GtkWidget* heading = wrapped_label(
      "<span size=\"large\" weight=\"bold\">" +
          escaped_markup(text::fill(_("Trust the certificate of {0}?"), {failure.host})) +
          "</span>",
      true);
  gtk_widget_set_hexpand(heading, TRUE);
  gtk_widget_set_valign(heading, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(heading_row), heading);
  gtk_box_append(GTK_BOX(box), heading_row);

  gtk_box_append(
      GTK_BOX(box),
      wrapped_label(text::fill(_("Pellix could not verify that this certificate belongs to {0}."),
                               {failure.host}) +
                    " " + certificate_problem_text(failure.problems)));
  gtk_box_append(GTK_BOX(box),
                 wrapped_label("<b>" + escaped_markup(_("SHA-256 fingerprint")) + "</b>", true));
  // Selectable, so that the fingerprint can be copied and compared elsewhere. A copy across both
  // lines contains the line break that two_lines() put in.
  GtkWidget* fingerprint = gtk_label_new(two_lines(failure.sha256_fingerprint).c_str());
  gtk_label_set_selectable(GTK_LABEL(fingerprint), TRUE);
  gtk_label_set_xalign(GTK_LABEL(fingerprint), 0.0F);
  gtk_widget_add_css_class(fingerprint, "pellix-fingerprint");
  gtk_box_append(GTK_BOX(box), fingerprint);
  // This text is markup itself and has no values filled in. Translations have to keep the bold
  // tags balanced, or the label cannot be parsed.
  gtk_box_append(
      GTK_BOX(box),
      wrapped_label(_("<b>Only trust it if this fingerprint matches the one your server's "
                      "administrator gave you.</b> If it does not, someone may be able to read and "
                      "change everything you send to this server, passwords included. Pellix will "
                      "remember your choice for this certificate on this host."),
                    true));

  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  gtk_widget_set_margin_top(buttons, 8);
  GtkWidget* cancel = gtk_button_new_with_mnemonic(_("_Cancel"));
  GtkWidget* accept = gtk_button_new_with_mnemonic(_("_Trust Certificate"));
  gtk_widget_add_css_class(accept, "destructive-action");
  gtk_box_append(GTK_BOX(buttons), cancel);
  gtk_box_append(GTK_BOX(buttons), accept);
  gtk_box_append(GTK_BOX(box), buttons);
  gtk_window_set_child(window, box);

  // Escape and Return both keep things as they are: trusting needs the
  // trust button itself.
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(shortcuts),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, static_cast<GdkModifierType>(0)),
                       gtk_named_action_new("window.close")));
  gtk_widget_add_controller(dialog, shortcuts);
  // Return activates the default widget, so this is what makes it cancel.
  gtk_window_set_default_widget(window, cancel);

  g_signal_connect_swapped(cancel, "clicked", G_CALLBACK(gtk_window_destroy), window);
  // Freed with the button's handler, when the dialog goes.
  g_signal_connect_data(
      accept, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
        auto* state = static_cast<DialogState*>(data);
        GtkWindow* dialog = state->dialog;
        // Null when the bar was destroyed while the dialog was open; the button then just closes
        // the dialog.
        if (TrustBar* bar = *state->bar) {
          bar->trust(*state->offer);
        }
        // Comes last, because `state` is freed with the button's handler, and the button goes with
        // the dialog.
        gtk_window_destroy(dialog);
      }),
      new DialogState{m_alive, window, offer},
      [](gpointer data, GClosure*) { delete static_cast<DialogState*>(data); }, G_CONNECT_DEFAULT);
  // The focus starts on Cancel, not on the first focusable widget (the
  // fingerprint, which would come up all selected).
  gtk_window_set_focus(window, cancel);
  gtk_window_present(window);
}

CertificateTrust::CertificateTrust(WebKitNetworkSession* session,
                                   std::filesystem::path settings_folder)
    : m_folder(std::move(settings_folder)) {
  // Read in the background while the first window and its web process
  // start, long before a page can need it.
  m_authority.watch(m_folder / kServerAuthorityFileName);
  for (const auto& entry : read_trusted_certificates(remembered_file())) {
    GErrorPtr error;
    // `error` is set only when the PEM text cannot be parsed. A certificate that parses but has
    // another fingerprint leaves it empty, which is how the debug message below tells the two
    // cases apart.
    GObjectPtr<GTlsCertificate> certificate = GObjectPtr<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_pem(entry.pem.c_str(), -1, error.out()));
    // An entry whose certificate is not the one its fingerprint names was
    // not written by the shell; it is not applied.
    if (!certificate || sha256_fingerprint(certificate.get()) != entry.sha256) {
      g_debug("a remembered certificate for %s is not applied: %s", entry.host.c_str(),
              error ? error->message : "its fingerprint does not match");
      continue;
    }
    webkit_network_session_allow_tls_certificate_for_host(session, certificate.get(),
                                                          entry.host.c_str());
  }
}

// Uses a fetch as a round trip: the request follows earlier allowances to the network process, so
// its answer means they have arrived. `then` runs later from the main loop, never before this
// function returns.
void after_allowances_arrive(WebKitNetworkSession* session, std::function<void()> then) {
  // The HSTS cache is the network process's alone: asking for it involves
  // no web process and no disk.
  webkit_website_data_manager_fetch(
      webkit_network_session_get_website_data_manager(session), WEBKIT_WEBSITE_DATA_HSTS_CACHE,
      nullptr,
      +[](GObject* manager, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy made for the call, so the function is freed after it has run
        // once.
        std::unique_ptr<std::function<void()>> then(static_cast<std::function<void()>*>(data));
        // The entries are of no interest and are only freed. A failed fetch gives a null list,
        // which is freed without effect, and `then` still runs, so a load waiting on it is not
        // lost.
        GList* entries = webkit_website_data_manager_fetch_finish(
            WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
        g_list_free_full(entries, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
        (*then)();
      },
      new std::function<void()>(std::move(then)));
}

std::filesystem::path CertificateTrust::remembered_file() const {
  return m_folder / kTrustedCertificatesFileName;
}

// m_alive holds a shared cell with this object's address; callbacks copy the shared pointer and
// look inside before they use the bar. The bar starts hidden and appears with the first offer().
TrustBar::TrustBar(WebKitWebView* view) : m_view(view), m_alive(std::make_shared<TrustBar*>(this)) {
  install_bar_style();
  auto [bar, icon, label] = new_notice_bar("pellix-certificate-bar", "dialog-warning-symbolic");
  GtkWidget* button = gtk_button_new_with_mnemonic(_("_Trust Certificate…"));
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(bar), button);
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_widget_set_tooltip_text(close, _("Close"));
  gtk_widget_set_valign(close, GTK_ALIGN_CENTER);
  // An offer has no close button. It is shown only when trust() turns the bar into a notice that
  // withdraw() no longer removes.
  gtk_widget_set_visible(close, FALSE);
  gtk_box_append(GTK_BOX(bar), close);
  // Given the bar widget and not `this`, so the handler does not depend on the TrustBar object and
  // the destructor need not disconnect it.
  g_signal_connect(close, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     gtk_widget_set_visible(GTK_WIDGET(data), FALSE);
                   }),
                   bar);
  gtk_widget_set_visible(bar, FALSE);
  g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                     static_cast<TrustBar*>(self)->open_dialog();
                   }),
                   this);
  m_widgets = {.bar = bar, .label = label, .trust = button, .close = close};
}

TrustBar::~TrustBar() {
  *m_alive = nullptr;
  // The trust button's handler holds a bare `this`, and the widget may live on in its window, so
  // the handler has to go before the object does.
  if (m_widgets.trust != nullptr) {
    g_signal_handlers_disconnect_by_data(m_widgets.trust, this);
  }
}

// While the bar is hidden it takes no room and the view fills the area; when it is shown, the page
// moves down below it instead of being covered.
GtkWidget* new_page_area(WebKitWebView* view, TrustBar& bar) {
  GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  gtk_box_append(GTK_BOX(area), bar.widget());
  gtk_box_append(GTK_BOX(area), GTK_WIDGET(view));
  return area;
}

// Translates GLib's flags to the neutral ones bit by bit, so several problems can be reported at
// once: UNKNOWN_CA with EXPIRED gives kCertificateUnknownAuthority | kCertificateExpired.
std::uint32_t certificate_problems(GTlsCertificateFlags flags) {
  std::uint32_t problems = 0;
  const std::array<std::pair<GTlsCertificateFlags, std::uint32_t>, 6> known = {{
      {G_TLS_CERTIFICATE_UNKNOWN_CA, kCertificateUnknownAuthority},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, kCertificateBadIdentity},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, kCertificateNotActivated},
      {G_TLS_CERTIFICATE_EXPIRED, kCertificateExpired},
      {G_TLS_CERTIFICATE_REVOKED, kCertificateRevoked},
      {G_TLS_CERTIFICATE_INSECURE, kCertificateInsecure},
  }};
  // Starts with all the flags and loses each one the table knows. What remains is a problem with
  // no neutral name, such as G_TLS_CERTIFICATE_GENERIC_ERROR.
  unsigned rest = flags;
  for (const auto& [flag, problem] : known) {
    if ((flags & flag) != 0) {
      problems |= problem;
      rest &= ~static_cast<unsigned>(flag);
    }
  }
  // A failure reported with no flags at all also counts as another problem, so the result is never
  // 0.
  if (rest != 0 || flags == 0) {
    problems |= kCertificateOtherProblem;
  }
  return problems;
}

// Hashes the certificate's DER bytes, so the same certificate gives the same fingerprint however
// its PEM text was laid out. It is empty when the certificate has no DER data.
std::string sha256_fingerprint(GTlsCertificate* certificate) {
  GByteArrayPtr der;
  g_object_get(certificate, "certificate", der.out(), nullptr);
  if (!der) {
    return {};
  }
  std::array<std::uint8_t, 32> digest{};
  // In and out: the room in `digest` going in, the number of bytes written coming out.
  gsize length = digest.size();
  GChecksumPtr checksum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(checksum.get(), der->data, der->len);
  g_checksum_get_digest(checksum.get(), digest.data(), &length);
  return format_fingerprint(std::span<const std::uint8_t>(digest.data(), length));
}

// True means that the certificate has just been allowed for the host by this call, so that loading
// again can succeed. It is false for one already vouched for, as well as for one refused: a caller
// that retries on true does so once for each host and certificate.
bool CertificateTrust::vouched_for_by_company_authority(WebKitWebView* view,
                                                        GTlsCertificate* certificate,
                                                        const std::string& host,
                                                        std::uint16_t port) {
  CompanyAuthority& authority = m_authority;
  const std::string fingerprint = sha256_fingerprint(certificate);
  // The verdicts last until the authority file changes, while m_vouched keeps what this object has
  // allowed. The port is in neither key, so one answer holds for every port of the host.
  if (m_vouched.contains(host + " " + fingerprint) ||
      authority.verdict(host, fingerprint) != CompanyAuthority::Verdict::kUnknown) {
    return false;
  }
  GTlsDatabase* database = authority.database();
  bool vouches = false;
  if (database != nullptr) {
    // Makes the check cover the name too: a chain that leads to the company authority but was
    // issued for another host is refused.
    GObjectPtr<GSocketConnectable> identity =
        GObjectPtr<GSocketConnectable>::adopt(g_network_address_new(host.c_str(), port));
    GErrorPtr verify_error;
    const GTlsCertificateFlags flags = g_tls_database_verify_chain(
        database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(), nullptr,
        G_TLS_DATABASE_VERIFY_NONE, nullptr, verify_error.out());
    // Both are needed: an error means the check could not be carried out, and any flag means the
    // certificate failed it.
    vouches = !verify_error && flags == 0;
    if (verify_error) {
      g_debug("the company authority could not check %s: %s", host.c_str(), verify_error->message);
    }
  }
  // Every further resource with this certificate from this host gets the
  // same answer without another check, until the file changes.
  authority.remember(
      host, fingerprint,
      vouches ? CompanyAuthority::Verdict::kVouched : CompanyAuthority::Verdict::kRefused);
  if (!vouches) {
    return false;
  }
  m_vouched.insert(host + " " + fingerprint);
  webkit_network_session_allow_tls_certificate_for_host(webkit_web_view_get_network_session(view),
                                                        certificate, host.c_str());
  return true;
}

// Replaces whatever the bar showed before, be it an older offer or a notice. A dialog already open
// keeps the offer it was opened with.
void TrustBar::offer(GTlsCertificate* certificate, const CertificateFailure& failure,
                     const std::string& address, std::filesystem::path remember_in) {
  if (m_widgets.bar == nullptr) {
    return;
  }
  m_offer = std::make_shared<TrustOffer>(TrustOffer{GObjectPtr<GTlsCertificate>::ref(certificate),
                                                    failure, address, std::move(remember_in)});
  set_message(text::fill(_("The certificate of {0} is not trusted. Trust it only if it is "
                           "your server's own."),
                         {failure.host}));
  // trust() may have swapped these two buttons for a notice, so both are set back each time.
  gtk_widget_set_visible(m_widgets.trust, TRUE);
  gtk_widget_set_visible(m_widgets.close, FALSE);
  gtk_widget_set_visible(m_widgets.bar, TRUE);
}

void TrustBar::withdraw() {
  // Only an offer is withdrawn; a notice stays until it is closed.
  if (!m_offer) {
    return;
  }
  // Ends only the bar's share of the offer: an open dialog still holds its own and can still be
  // accepted.
  m_offer.reset();
  if (m_widgets.bar != nullptr) {
    gtk_widget_set_visible(m_widgets.bar, FALSE);
  }
}

}  // namespace pellix::browser::gtk
