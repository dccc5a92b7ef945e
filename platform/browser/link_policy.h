// Where the addresses a page asks for go when they are not an ordinary
// navigation of its own window: a new shell window, the desktop's default
// handler (the mail program for "mailto:", the browser for another site), or
// nowhere; and how many of them one action of the person buys.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace pellix::browser {

enum class LinkTarget {
  kWebView,      // the web view shows it itself
  kShellWindow,  // a new window of the shell, same web data, no bridge
  kDesktop,      // the desktop's default handler for the address
  kNowhere,      // dropped
};

// Whether the address may leave the shell for the desktop's default handler.
// Only a known few may: "http:" and "https:" (the browser), "mailto:" whose
// fields are the ordinary ones of a message (never one that names a file to
// attach) and "tel:". Every other scheme is refused, however harmless it
// looks: the desktop's handlers for "file:", "smb:", "sftp:", "ghelp:",
// "help:", "view-source:" and the like open the user's own files or network
// shares, and a page must not choose which.
bool may_hand_to_desktop(std::string_view url);

// A page's request for a new window (a link with target="_blank",
// window.open). A page of the application's origin asking for it, or
// for a blank window it will fill itself, gets a shell window; any other
// http or https address, "mailto:" and "tel:" go to the desktop when they
// may; everything else goes nowhere.
//
// application_origin: an address on the application's own origin, as the
// shell gives it (for the shell, the server in force; may be absent or not
// parse). opener_url: the address of the page that asked.
LinkTarget route_new_window(std::string_view target, std::string_view opener_url,
                            std::optional<std::string_view> application_origin);

// A navigation of a window's own frame. The web view shows http, https and
// its own schemes, and applies its own rules to them; an address of any
// other scheme goes to the desktop when it may ("mailto:", "tel:") and
// nowhere otherwise.
LinkTarget route_navigation(std::string_view target, std::string_view local_scheme);

// Who takes a window's own frame to an address the web view shows itself:
// a redirect (chosen by whoever answered), and whether the window shows a
// page from the network (not the local origin, a file, or nothing yet).
struct NavigationSource {
  bool redirect = false;
  bool from_remote_page = false;
};

// Whether such a navigation is refused all the same: a "file:" address is
// shown only when the shell or its own page goes there, never from a page
// of the network and never by a redirect. Addresses of schemes the web view
// does not show are route_navigation's.
bool refused_in_view(std::string_view target, NavigationSource source);

// What a page may take out of its window (a new window, an address handed to
// the desktop) costs one press of the person on the page: a click, a key or
// a touch buys exactly one, whatever the page asks for in answer to it, from
// any of its frames. Presses do not add up: a page cannot save them for a
// burst later.
class OutsideActions {
 public:
  void user_input() { ++m_presses; }
  // The latest press landed in a frame of the page, not in its top
  // document: what a frame holds (often another site's content) buys
  // nothing with it.
  void input_in_frame() { m_spent = m_presses; }
  // Whether the request may go out: the web view saw it come from a user
  // gesture, and the latest press has not bought anything yet. A yes uses
  // up that press.
  bool take(bool user_gesture);

 private:
  std::uint64_t m_presses = 0;
  std::uint64_t m_spent = 0;  // the press the last request let out used
};

}  // namespace pellix::browser
