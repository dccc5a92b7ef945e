#include "platform/browser/link_policy.h"

#include <array>
#include <string>

#include "platform/url/url.h"

namespace pellix::browser {
namespace {

// Schemes the web view shows itself, besides the local one, and whether a
// page from the network may take its window there. A "file:" address shows
// the user's own files: only the shell itself goes there (from the settings
// page or an empty window), never a remote page, and never a redirect,
// whoever answered.
struct ShownScheme {
  std::string_view scheme;
  bool remote_pages_may_open;
};
constexpr std::array<ShownScheme, 6> kShown = {{
    {"http", true},
    {"https", true},
    {"about", true},
    {"blob", true},
    {"data", true},
    {"file", false},
}};

const ShownScheme* shown_by_web_view(std::string_view scheme) {
  for (const auto& shown : kShown) {
    if (scheme == shown.scheme) {
      return &shown;
    }
  }
  return nullptr;
}

bool is_web(const url::Url& url) {
  return url.scheme() == "http" || url.scheme() == "https";
}

bool is_blank(std::string_view target) {
  return target.empty() || target == "about:blank";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Percent-decoded and in ASCII lower case, as mail programs compare names.
std::string decode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]);
      const int low = hex_digit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        c = static_cast<char>(high * 16 + low);
        i += 2;
      }
    }
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// The fields of a message a page may fill in. Mail programs take further
// ones, some of which attach a file named in the address ("attach",
// "attachment"); only these known ones go out.
bool is_message_field(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kFields = {
      "to", "cc", "bcc", "subject", "body", "in-reply-to", "references"};
  for (auto field : kFields) {
    if (name == field) {
      return true;
    }
  }
  return false;
}

// Names that make a mail program attach a file, wherever it finds them.
bool names_a_file(std::string_view name) {
  name = trim_spaces(name);
  return name == "attach" || name == "attachment" || name == "attachments";
}

// Some mail programs decode the whole query before they split it into
// fields, and some split at ";" as well as "&": what they would read as a
// file to attach, read the same way here.
bool decoded_query_names_a_file(std::string_view query) {
  const std::string decoded = decode_lower(query);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const auto end = rest.find_first_of("&;?\n\r");
    const std::string_view piece = rest.substr(0, end);
    if (const auto equals = piece.find('='); equals != std::string_view::npos) {
      if (names_a_file(piece.substr(0, equals))) {
        return true;
      }
    } else if (names_a_file(piece)) {
      return true;
    }
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  return false;
}

// "mailto:" with the ordinary fields of a message only.
bool is_plain_mail_address(const url::Url& parsed) {
  // The addresses themselves: a decoded "?" there would start fields of its
  // own for a program that decodes first.
  const std::string addresses = decode_lower(parsed.pathname());
  if (addresses.find_first_of("?&;") != std::string::npos) {
    return false;
  }
  std::string query = parsed.search();
  if (query.empty()) {
    return true;
  }
  query.erase(0, 1);  // the "?"
  if (decoded_query_names_a_file(query)) {
    return false;
  }
  std::string_view rest = query;
  while (true) {
    const auto end = rest.find('&');
    const std::string_view field = rest.substr(0, end);
    if (!field.empty()) {
      const auto equals = field.find('=');
      if (!is_message_field(decode_lower(field.substr(0, equals)))) {
        return false;
      }
    }
    if (end == std::string_view::npos) {
      return true;
    }
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

bool may_hand_to_desktop(std::string_view target) {
  auto parsed = url::parse(target);
  if (!parsed) {
    return false;
  }
  if (is_web(*parsed)) {
    return parsed->has_host() && !parsed->hostname().empty();
  }
  if (parsed->scheme() == "mailto") {
    return is_plain_mail_address(*parsed);
  }
  return parsed->scheme() == "tel";
}

LinkTarget route_new_window(std::string_view target, std::string_view opener_url,
                            std::optional<std::string_view> application_origin) {
  std::optional<std::string> server_origin;
  if (application_origin) {
    if (auto server = url::parse(*application_origin); server && is_web(*server)) {
      server_origin = server->origin();
    }
  }
  auto opener = url::parse(opener_url);
  const bool from_server =
      server_origin && opener && is_web(*opener) && opener->origin() == *server_origin;

  if (is_blank(target)) {
    // A window the page fills itself (sign-in pop-ups open one first); it
    // starts with the opener's origin.
    return from_server ? LinkTarget::kShellWindow : LinkTarget::kNowhere;
  }
  auto parsed = url::parse(target);
  if (!parsed) {
    return LinkTarget::kNowhere;
  }
  if (is_web(*parsed) && from_server && parsed->origin() == *server_origin) {
    return LinkTarget::kShellWindow;
  }
  return may_hand_to_desktop(target) ? LinkTarget::kDesktop : LinkTarget::kNowhere;
}

LinkTarget route_navigation(std::string_view target, std::string_view local_scheme) {
  auto parsed = url::parse(target);
  if (!parsed) {
    return LinkTarget::kWebView;  // the web view reports it as it does any bad address
  }
  if (parsed->scheme() == local_scheme || shown_by_web_view(parsed->scheme()) != nullptr) {
    return LinkTarget::kWebView;
  }
  if (parsed->scheme() == "javascript") {
    return LinkTarget::kWebView;
  }
  return may_hand_to_desktop(target) ? LinkTarget::kDesktop : LinkTarget::kNowhere;
}

bool refused_in_view(std::string_view target, NavigationSource source) {
  auto parsed = url::parse(target);
  if (!parsed) {
    return false;
  }
  const ShownScheme* shown = shown_by_web_view(parsed->scheme());
  return shown != nullptr && !shown->remote_pages_may_open &&
         (source.redirect || source.from_remote_page);
}

bool OutsideActions::take(bool user_gesture) {
  if (!user_gesture || m_presses == m_spent) {
    return false;
  }
  m_spent = m_presses;
  return true;
}

}  // namespace pellix::browser
