/*
 * Sorts the addresses a page asks for into the web view, a new shell window, the desktop or
 * nowhere, by scheme and, for new windows, by origin. Both routing functions settle the cases they
 * keep first and leave other schemes to may_hand_to_desktop. Nothing is opened here and no state
 * is kept: the caller acts on the answer.
 */
#include "platform/framework/link_policy.h"

#include <array>
#include <string>

#include "platform/url/url.h"

namespace pellix::framework {
namespace {

// Schemes the web view shows itself, besides the local one.
bool is_shown_by_web_view(const std::string& scheme) {
  static constexpr std::array<std::string_view, 6> kShown = {"http", "https", "about",
                                                             "blob", "data",  "file"};
  for (auto shown : kShown) {
    if (scheme == shown) {
      return true;
    }
  }
  return false;
}

bool is_web(const url::Url& url) {
  return url.scheme() == "http" || url.scheme() == "https";
}

bool is_blank(std::string_view target) {
  return target.empty() || target == "about:blank";
}

}  // namespace

// This is a list of refusals, so any other scheme passes, http and https included. Callers that
// want to keep such addresses must pick them out before asking.
bool may_hand_to_desktop(std::string_view target, std::string_view local_scheme) {
  auto parsed = url::parse(target);
  if (!parsed) {
    return false;
  }
  static constexpr std::array<std::string_view, 5> kNever = {"file", "javascript", "data", "blob",
                                                             "about"};
  for (auto never : kNever) {
    if (parsed->scheme() == never) {
      return false;
    }
  }
  return parsed->scheme() != local_scheme;
}

LinkTarget route_new_window(std::string_view target, std::string_view opener_url,
                            std::optional<std::string_view> server_url,
                            std::string_view local_scheme) {
  // Stays empty when the server address is absent, does not parse or is not http or https. No
  // opener then counts as the server's, and no request gets a shell window.
  std::optional<std::string> server_origin;
  if (server_url) {
    if (auto server = url::parse(*server_url); server && is_web(*server)) {
      server_origin = server->origin();
    }
  }
  auto opener = url::parse(opener_url);
  // The order matters: each optional is tested before it is read.
  const bool from_server =
      server_origin && opener && is_web(*opener) && opener->origin() == *server_origin;

  // Tested before parsing, so that an empty target counts as a blank window and not as a bad
  // address.
  if (is_blank(target)) {
    // A window the page fills itself (sign-in pop-ups open one first); it
    // starts with the opener's origin.
    return from_server ? LinkTarget::kShellWindow : LinkTarget::kNowhere;
  }
  auto parsed = url::parse(target);
  if (!parsed) {
    return LinkTarget::kNowhere;
  }
  if (is_web(*parsed)) {
    // Both ends must match: a page of another site that asks for the server's origin is sent to
    // the desktop, as is a server page that asks for another site.
    if (from_server && parsed->origin() == *server_origin) {
      return LinkTarget::kShellWindow;
    }
    return LinkTarget::kDesktop;
  }
  // "mailto:" goes to the desktop from here, while "file:" and "data:" are dropped, though
  // route_navigation leaves those two to the web view.
  return may_hand_to_desktop(target, local_scheme) ? LinkTarget::kDesktop : LinkTarget::kNowhere;
}

LinkTarget route_navigation(std::string_view target, std::string_view local_scheme) {
  auto parsed = url::parse(target);
  if (!parsed) {
    return LinkTarget::kWebView;  // the web view reports it as it does any bad address
  }
  if (parsed->scheme() == local_scheme || is_shown_by_web_view(parsed->scheme())) {
    return LinkTarget::kWebView;
  }
  // Without this case the address would be dropped below, since may_hand_to_desktop refuses
  // "javascript:".
  if (parsed->scheme() == "javascript") {
    return LinkTarget::kWebView;
  }
  return may_hand_to_desktop(target, local_scheme) ? LinkTarget::kDesktop : LinkTarget::kNowhere;
}

}  // namespace pellix::framework
