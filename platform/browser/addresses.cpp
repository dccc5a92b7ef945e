#include "platform/browser/addresses.h"

#include "platform/url/url.h"

namespace pellix::browser {
namespace {

std::optional<url::Url> parsed(std::string_view address) {
  if (address.empty()) {
    return std::nullopt;
  }
  auto result = url::parse(address);
  if (!result) {
    return std::nullopt;
  }
  return std::move(*result);
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return text;
}

// The host as the URL serialises it, lower-cased: a host of a scheme the
// URL Standard does not know stays as written there, and "PELLIX://LOCALHOST"
// is the same place as "pellix://localhost".
std::string host_of(const url::Url& url) {
  std::string host = ascii_lower(url.hostname());
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

}  // namespace

std::string scheme_of(std::string_view address) {
  auto url = parsed(address);
  return url ? url->scheme() : std::string();
}

bool has_scheme(std::string_view address, std::string_view scheme) {
  auto url = parsed(address);
  return url && url->scheme() == scheme;
}

std::optional<HostPort> host_and_port(std::string_view address) {
  auto url = parsed(address);
  if (!url || !url->has_host() || url->hostname().empty()) {
    return std::nullopt;
  }
  return HostPort{host_of(*url), url->port_number()};
}

std::string site_of(std::string_view address) {
  auto where = host_and_port(address);
  if (!where) {
    return {};
  }
  return where->port ? where->host + ":" + std::to_string(*where->port) : where->host;
}

bool same_origin(std::string_view a, std::string_view b) {
  auto first = parsed(a);
  auto second = parsed(b);
  // Without a host ("about:blank", "data:") an address has no origin to
  // share, as the URL Standard's opaque origins equal nothing.
  return first && second && first->has_host() && second->has_host() &&
         first->scheme() == second->scheme() && host_of(*first) == host_of(*second) &&
         first->port_number() == second->port_number();
}

bool is_absolute(std::string_view text) {
  return parsed(text).has_value();
}

std::string with_root_path(std::string_view address) {
  auto url = parsed(address);
  if (!url || !url->pathname().empty() || url->has_opaque_path() || !url->has_host()) {
    return std::string(address);
  }
  // With an empty path the authority ends where the query or the fragment
  // begins: the serialiser percent-encodes both signs in a user name, and a
  // host cannot hold them.
  std::string out = url->href();
  const std::size_t end = out.find_first_of("?#", url->scheme().size() + 3);
  out.insert(end == std::string::npos ? out.size() : end, "/");
  return out;
}

}  // namespace pellix::browser
