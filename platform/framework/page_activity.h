// What the user and the page did in one web view, as far as the shell needs
// it to tell a page's own doing from the user's: presses on the view (a
// click, a key, a touch), which navigations carried a user gesture, which
// responses came from frames, and the page's print requests. Backends feed
// it from their toolkit's events and ask it before a download or a print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

namespace pellix::framework {

class PageActivity {
 public:
  // After this many print dialogs in a row with no press on the page in
  // between, a page's further print requests are dropped until it loads
  // anew or the user presses something on it.
  static constexpr int kPrintsWithoutInput = 3;
  // How many recent navigations and frame responses are remembered; a
  // download is looked up among them right after its response arrives.
  static constexpr std::size_t kRemembered = 64;

  void user_input() { ++m_input; }
  void navigation(std::string_view uri, bool user_gesture);
  void frame_response(std::string_view uri);
  // A new document was committed in the top frame.
  void new_page();

  // Whether a download of `uri` may start without asking: it came from the
  // top frame, by a navigation with a user gesture, and the user has pressed
  // something on the page since the last download let through this way.
  // A yes uses up that press.
  bool take_user_download(std::string_view uri);

  // Whether the page's print request may show a dialog.
  bool allow_print();

 private:
  std::uint64_t m_input = 0;           // presses so far
  std::uint64_t m_download_input = 0;  // the press the last unasked download used
  std::uint64_t m_print_input = 0;     // presses at the last print request
  int m_prints_in_a_row = 0;
  bool m_prints_blocked = false;
  std::deque<std::pair<std::string, bool>> m_navigations;  // address, user gesture
  std::deque<std::string> m_frame_responses;
};

}  // namespace pellix::framework
