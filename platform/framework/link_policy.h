// Where the addresses a page asks for go when they are not an ordinary
// navigation of its own window: a new shell window, the desktop's default
// handler (the mail program for "mailto:", the browser for another site), or
// nowhere.
#pragma once

#include <optional>
#include <string_view>

namespace pellix::framework {

enum class LinkTarget {
  kWebView,      // the web view shows it itself
  kShellWindow,  // a new window of the shell, same web data, no bridge
  kDesktop,      // the desktop's default handler for the address
  kNowhere,      // dropped
};

// Whether the address may leave the shell for the desktop's default handler.
// Never "file:" (a page would name the user's own files and have them
// opened), "javascript:" and "data:" (code or content the page made up),
// "blob:" and "about:" (they mean nothing outside the page), nor the shell's
// own local scheme; nothing that does not parse.
bool may_hand_to_desktop(std::string_view url, std::string_view local_scheme);

// A page's request for a new window (a link with target="_blank",
// window.open). A page of the server in force asking for its own origin, or
// for a blank window it will fill itself, gets a shell window; any other
// http or https address, and other schemes the web view does not show, go
// to the desktop when they may; everything else goes nowhere.
//
// server_url: the server in force, as the shell resolves it (may be absent
// or not parse). opener_url: the address of the page that asked.
LinkTarget route_new_window(std::string_view target, std::string_view opener_url,
                            std::optional<std::string_view> server_url,
                            std::string_view local_scheme);

// A navigation of a window's own frame. The web view shows http, https and
// its own schemes, and applies its own rules to them; an address of any
// other scheme ("mailto:", "tel:") is handed to the desktop when it may.
LinkTarget route_navigation(std::string_view target, std::string_view local_scheme);

}  // namespace pellix::framework
