// What the user and the page did in one web view, as far as the shell needs
// it to tell a page's own doing from the user's: presses on the view (a
// click, a key, a touch), which navigations carried a user gesture, which
// responses came from frames, the page's print requests and the downloads it
// starts by itself. Backends feed it from their toolkit's events and ask it
// before a download or a print.
//
// What the page earned by itself (prints in a row, a refused download) lasts
// for its session: the documents it loads by itself, reloads included. A
// press on the page, or a navigation the person made through the shell,
// starts a new session with the next document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace pellix::browser {

// Who asked for a print: the page's own script, or the person through the
// shell (a menu item, a button of a shell page).
enum class PrintRequester { kPage, kPerson };

// What to do with a download the page started without a press.
enum class UnaskedDownload { kAsk, kRefuse };

// kWithdrawn: the download ended (failed, or its window went) before the
// person answered.
enum class DownloadAnswer { kAllowed, kRefused, kWithdrawn };

class PageActivity {
 public:
  // After this many print dialogs in a row with no press on the page in
  // between, a page's further print requests are dropped until the user
  // presses something on it or navigates it through the shell.
  static constexpr int kPrintsWithoutInput = 3;
  // How many recent navigations and frame responses are remembered; a
  // download is looked up among them right after its response arrives.
  static constexpr std::size_t kRemembered = 64;

  void user_input() { ++m_input; }
  // The shell navigates or reloads the view for the person.
  void person_navigation() { m_person_navigated = true; }
  void navigation(std::string_view uri, bool user_gesture);
  void frame_response(std::string_view uri);
  // A new document was committed in the top frame.
  void new_page();

  // Whether a download of `uri` may start without asking: it came from the
  // top frame, by a navigation with a user gesture, and the user has pressed
  // something on the page since the last download let through this way.
  // A yes uses up that press.
  bool take_user_download(std::string_view uri);

  // A download that may not start without asking: asked about while no
  // question is open and the person has not refused one in this session;
  // otherwise refused, and counted as blocked. kAsk opens the question.
  UnaskedDownload unasked_download();
  void question_answered(DownloadAnswer answer);
  bool question_open() const { return m_question_open; }
  // Downloads refused without asking in this session.
  int blocked_downloads() const { return m_blocked_downloads; }

  // Whether a print request may show a dialog. The person's always may, and
  // starts the count again.
  bool allow_print(PrintRequester requester = PrintRequester::kPage);

 private:
  void start_session();

  std::uint64_t m_input = 0;           // presses so far
  std::uint64_t m_session_input = 0;   // presses when the session began
  std::uint64_t m_download_input = 0;  // the press the last unasked download used
  std::uint64_t m_print_input = 0;     // presses at the last print request
  bool m_person_navigated = false;
  int m_prints_in_a_row = 0;
  bool m_prints_blocked = false;
  bool m_question_open = false;
  bool m_downloads_refused = false;
  int m_blocked_downloads = 0;
  std::deque<std::pair<std::string, bool>> m_navigations;  // address, user gesture
  std::deque<std::string> m_frame_responses;
};

}  // namespace pellix::browser
