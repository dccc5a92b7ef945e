/*
 * Passes the view's navigations and frame responses to the page's record, which rules on prints
 * and unasked downloads, and shows the downloads it blocked. print_for_person raises a shared
 * count that refuse_print reads, so a print is put down to the person while their script call is
 * pending.
 */
#include "platform/browser/gtk/page_activity.h"

#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {

void ViewActivity::new_page() {
  m_page->new_page();
  m_downloads.show_blocked(m_view, m_page->blocked_downloads());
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
    // A response for the main document is not recorded; only those inside frames are.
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
    m_downloads.show_blocked(m_view, m_page->blocked_downloads());
  }
  return decision;
}

void ViewActivity::print_for_person() {
  // A count, not a flag: with two calls pending, the first to finish leaves 1, and refuse_print
  // still answers kPerson.
  ++*m_person_prints;
  static constexpr const char kScript[] = "window.print()";
  using Prints = std::shared_ptr<int>;
  webkit_web_view_evaluate_javascript(
      m_view, kScript, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback owns its own share of the count, so the decrement stays valid even if this
        // object is gone.
        std::unique_ptr<Prints> prints(static_cast<Prints*>(data));
        GErrorPtr error;
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                         result, error.out())) {
          g_object_unref(value);
        } else {
          g_debug("the page's print function did not run: %s",
                  error ? error->message : "no reason given");
        }
        // Reached on failure too: a count left above zero would credit the page's later prints to
        // the person.
        --**prints;
      },
      new Prints(m_person_prints));
}

}  // namespace pellix::browser::gtk
