/*
 * Derives the local-origin test, the content pattern and resolved page addresses from one root
 * fixed at build time, so they change together.
 */
#include "platform/framework/gtk/local_origin.h"

#include "platform/browser/addresses.h"

namespace pellix::framework::gtk {

std::string_view local_origin_root() {
#ifdef PELLIX_DEV_SERVER_URL
  // Compile-time concatenation adds the slash, so the macro must be a string literal.
  return PELLIX_DEV_SERVER_URL "/";
#else
  return "pellix://localhost/";
#endif
}

bool is_local_url(std::string_view url) {
  return browser::same_origin(url, local_origin_root());
}

std::string local_origin_pattern() {
  const std::string root(local_origin_root());
  auto where = browser::host_and_port(root);
  if (!where) {
    return root + "*";
  }
  return browser::scheme_of(root) + "://" + where->host + "/*";
}

std::string web_view_address(std::string_view url) {
  return is_local_url(url) ? browser::with_root_path(url) : std::string(url);
}

std::string resolve_page_url(std::string_view page) {
  if (browser::is_absolute(page)) {
    return std::string(page);
  }
  std::string_view relative = page;
  // The root already ends in a slash, so "/index.html" and "index.html" give the same address; an
  // empty page gives the root itself.
  while (relative.starts_with('/')) {
    relative.remove_prefix(1);
  }
  return std::string(local_origin_root()) + std::string(relative);
}

}  // namespace pellix::framework::gtk
