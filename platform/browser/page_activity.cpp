/*
 * Tells the person's doing from the page's by comparing a running count of presses with the count
 * noted at the last download, print or session start. Two equal counts mean no press came in
 * between. Navigations and frame responses are kept in short lists, which a download's address is
 * looked up in.
 */
#include "platform/browser/page_activity.h"

#include <algorithm>

namespace pellix::browser {
namespace {

template <typename T>
void remember(std::deque<T>& list, T item) {
  list.push_back(std::move(item));
  if (list.size() > PageActivity::kRemembered) {
    list.pop_front();
  }
}

}  // namespace

void PageActivity::navigation(std::string_view uri, bool user_gesture) {
  remember(m_navigations, std::pair{std::string(uri), user_gesture});
}

void PageActivity::frame_response(std::string_view uri) {
  remember(m_frame_responses, std::string(uri));
}

// A page that reloads itself keeps what it earned; only the person's doing
// in between makes the new document a fresh start.
void PageActivity::new_page() {
  if (m_person_navigated || m_input != m_session_input) {
    start_session();
  }
}

void PageActivity::start_session() {
  // An open download question is not reset here: it outlasts the page until question_answered
  // closes it.
  m_session_input = m_input;
  m_person_navigated = false;
  m_prints_in_a_row = 0;
  m_prints_blocked = false;
  m_downloads_refused = false;
  m_blocked_downloads = 0;
}

bool PageActivity::take_user_download(std::string_view uri) {
  if (m_input == 0 || m_input == m_download_input) {
    return false;
  }
  // A remembered frame response for the address rules it out, even if the top frame went there
  // too.
  if (std::ranges::find(m_frame_responses, uri) != m_frame_responses.end()) {
    return false;
  }
  // The latest navigation to the address is the one that became the
  // download.
  auto last = std::ranges::find_if(m_navigations.rbegin(), m_navigations.rend(),
                                   [&](const auto& entry) { return entry.first == uri; });
  // Only the newest entry counts: a later navigation to the address without a gesture hides an
  // earlier one with it.
  if (last == m_navigations.rend() || !last->second) {
    return false;
  }
  // Noted only after every check has passed, so a refused download leaves the press unspent.
  m_download_input = m_input;
  return true;
}

UnaskedDownload PageActivity::unasked_download() {
  if (m_question_open || m_downloads_refused) {
    ++m_blocked_downloads;
    return UnaskedDownload::kRefuse;
  }
  m_question_open = true;
  return UnaskedDownload::kAsk;
}

void PageActivity::question_answered(DownloadAnswer answer) {
  m_question_open = false;
  // kWithdrawn only closes the question, so the next unasked download may ask again.
  if (answer == DownloadAnswer::kRefused) {
    m_downloads_refused = true;
  }
}

bool PageActivity::allow_print(PrintRequester requester) {
  if (requester == PrintRequester::kPerson) {
    m_prints_blocked = false;
    m_prints_in_a_row = 0;
    m_print_input = m_input;
    return true;
  }
  if (m_input != m_print_input) {
    m_prints_in_a_row = 0;
    m_prints_blocked = false;
  }
  if (m_prints_blocked) {
    return false;
  }
  m_print_input = m_input;
  // With a limit of 3, the first three requests pass and the fourth sets the block, which holds
  // until a press, a print by the person or a new session.
  if (++m_prints_in_a_row > kPrintsWithoutInput) {
    m_prints_blocked = true;
    return false;
  }
  return true;
}

}  // namespace pellix::browser
