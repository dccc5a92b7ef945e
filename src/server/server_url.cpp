#include "src/server/server_url.h"

#include "platform/text/i18n.h"
#include "platform/text/white_space.h"
#include "platform/url/url.h"

namespace pellix {
namespace {

std::string_view strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::expected<std::string, std::string> normalize_server_url(std::string_view input) {
  // 1-2. Trailing slashes go before parsing too, so that a "/" at the end of
  // a query or fragment is dropped as well.
  const std::string_view text = strip_trailing_slashes(text::trim_white_space(input));
  // 3.
  const auto parsed = url::parse(text);
  if (!parsed) {
    return std::unexpected(
        text::fill(_("Invalid server URL: {0}"), {url::to_string(parsed.error())}));
  }
  // 4.
  const std::string& scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(
        text::fill(_("Server URL must start with http:// or https:// (got {0}://)"), {scheme}));
  }
  // 5. Unreachable for http(s) today, which always have a host; kept so the
  // rule does not depend on that detail of the parser.
  if (!parsed->has_host()) {
    return std::unexpected(
        std::string(_("Server URL must include a host, e.g. https://erp.example.com")));
  }
  // 6. The root path "/" goes as well.
  return std::string(strip_trailing_slashes(parsed->href()));
}

}  // namespace pellix
