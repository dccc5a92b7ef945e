// What the user and the page did in one web view, as far as the shell needs
// it to tell a page's own doing from the user's: presses on the view (a
// click or a key), which navigations carried a user gesture, which responses
// came from frames, and the page's print requests.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <string>

#include "platform/browser/page_activity.h"

namespace pellix::browser::gtk {

// Starts watching the view: input, loads, and window.print().
void track_page_activity(WebKitWebView* view);

// Called with every policy decision of the view, before it is taken.
void note_policy_decision(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type);

// Whether a download of `uri` in this view may start without asking: it
// came from the top frame, by a navigation with a user gesture, and the
// user has pressed something in the view since the last download that was
// let through this way. Taking the answer uses up that press.
bool take_user_download(WebKitWebView* view, const std::string& uri);

// A download the page started without a press: whether to ask, or to refuse
// it without a question (counted in the window's downloads bar).
UnaskedDownload unasked_download(WebKitWebView* view);
void question_answered(WebKitWebView* view, DownloadAnswer answer);

// The shell navigates or reloads the view at the person's request.
void note_person_navigation(WebKitWebView* view);

// Runs the page's print function for the person, who asked through the
// shell: its dialog is shown however often the page printed by itself.
void print_for_person(WebKitWebView* view);

}  // namespace pellix::browser::gtk
