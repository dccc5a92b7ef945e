#include "platform/browser/gtk/page_activity.h"

#include "platform/browser/gtk/download_list.h"
#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {
namespace {

// Workaround: WebKitGTK 2.50 destroys its print dialog twice when the dialog
// is closed rather than answered (by the window manager's close button or by
// Escape): once on the "delete" answer GTK gives for a close, and once more
// when it is done printing, by then on a window that is gone (a GTK critical).
// A close of a print dialog is turned into its Cancel button, the answer
// WebKit handles soundly. No upstream report is known to us; remove this once
// a closed print dialog no longer raises the critical.
gboolean on_print_dialog_close(GtkWindow* dialog, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return TRUE;  // the answer closes it
}

void on_toplevels_changed(GListModel* toplevels, guint position, guint, guint added, gpointer) {
  // Looked up each time: the type exists only once a print dialog was made.
  const GType print_dialog = g_type_from_name("GtkPrintUnixDialog");
  if (print_dialog == 0) {
    return;
  }
  for (guint i = position; i < position + added; ++i) {
    auto item = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
    if (item && G_TYPE_CHECK_INSTANCE_TYPE(item.get(), print_dialog)) {
      g_signal_connect(item.get(), "close-request", G_CALLBACK(on_print_dialog_close), nullptr);
    }
  }
}

void watch_print_dialogs() {
  static bool watching = false;
  if (!watching) {
    watching = true;
    g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(on_toplevels_changed),
                     nullptr);
  }
}

}  // namespace

ViewActivity::ViewActivity(WebKitWebView* view) : m_view(view) {
  watch_print_dialogs();
}

void ViewActivity::new_page() {
  m_page->new_page();
  show_blocked_downloads(m_view, m_page->blocked_downloads());
}

bool ViewActivity::refuse_print() {
  const PrintRequester requester =
      *m_person_prints > 0 ? PrintRequester::kPerson : PrintRequester::kPage;
  return !m_page->allow_print(requester);
}

void ViewActivity::note_policy_decision(WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      m_page->frame_response(uri != nullptr ? uri : "");
    }
    return;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  m_page->navigation(uri != nullptr ? uri : "",
                     webkit_navigation_action_is_user_gesture(action) != FALSE);
}

UnaskedDownload ViewActivity::unasked_download() {
  const UnaskedDownload decision = m_page->unasked_download();
  if (decision == UnaskedDownload::kRefuse) {
    show_blocked_downloads(m_view, m_page->blocked_downloads());
  }
  return decision;
}

void ViewActivity::print_for_person() {
  ++*m_person_prints;
  static constexpr const char kScript[] = "window.print()";
  using Prints = std::shared_ptr<int>;
  webkit_web_view_evaluate_javascript(
      m_view, kScript, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Prints> prints(static_cast<Prints*>(data));
        GErrorPtr error;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                         result, error.out())) {
          g_object_unref(value);
        } else {
          g_debug("the page's print function did not run: %s",
                  error ? error->message : "no reason given");
        }
        --**prints;
      },
      new Prints(m_person_prints));
}

}  // namespace pellix::browser::gtk
