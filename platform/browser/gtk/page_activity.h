// What the user and the page did in one web view, as far as the shell needs
// it to tell a page's own doing from the user's: presses on the view (a
// click or a key), which navigations carried a user gesture, which responses
// came from frames, and the page's print requests.
#pragma once

#include <webkit/webkit.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/browser/gtk/download_list.h"
#include "platform/browser/page_activity.h"

namespace pellix::browser::gtk {

// One view's record, held by its controller, which hands it the view's
// presses, policy decisions, commits and print requests.
class ViewActivity {
 public:
  // `downloads`, the application's list, outlives this; its bar for `view`
  // counts the downloads refused without a question.
  ViewActivity(WebKitWebView* view, DownloadList& downloads)
      : m_view(view), m_downloads(downloads) {}
  ViewActivity(const ViewActivity&) = delete;
  ViewActivity& operator=(const ViewActivity&) = delete;

  // A press on the view (a click, a key, a touch).
  void user_input() { m_page->user_input(); }

  // Every policy decision of the view the error page let through, before
  // it is taken.
  void note_policy_decision(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  // A new page committed.
  void new_page();

  // The page asks to print: whether the request is refused (no dialog).
  bool refuse_print();

  // Whether a download of `uri` in this view may start without asking: it
  // came from the top frame, by a navigation with a user gesture, and the
  // user has pressed something in the view since the last download that was
  // let through this way. Taking the answer uses up that press.
  bool take_user_download(const std::string& uri) { return m_page->take_user_download(uri); }

  // A download the page started without a press: whether to ask, or to refuse
  // it without a question (counted in the window's downloads bar).
  UnaskedDownload unasked_download();
  void question_answered(DownloadAnswer answer) { m_page->question_answered(answer); }

  // The shell navigates or reloads the view at the person's request.
  void person_navigation() { m_page->person_navigation(); }

  // The record itself, for a question that can outlive the view's window.
  std::weak_ptr<PageActivity> record() const { return m_page; }

  // Runs the page's print function for the person, who asked through the
  // shell: its dialog is shown however often the page printed by itself.
  void print_for_person();

 private:
  WebKitWebView* m_view;
  DownloadList& m_downloads;
  std::shared_ptr<PageActivity> m_page = std::make_shared<PageActivity>();
  // The prints of the person's still being run: their script runs, and its
  // print request arrives, before the evaluation returns. Shared with the
  // evaluations, which can end after the view's controller.
  std::shared_ptr<int> m_person_prints = std::make_shared<int>(0);
};

}  // namespace pellix::browser::gtk
