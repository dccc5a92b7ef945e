#include "platform/framework/gtk/local_origin.h"

#include <glib.h>

#include "platform/framework/gtk/gobject_ptr.h"

namespace pellix::framework::gtk {
namespace {

// Scheme, host and port of an address, lower-cased by GLib's parser; empty
// when it does not parse.
std::string origin_of(std::string_view url) {
  GErrorPtr error;
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, error.out());
  if (uri == nullptr) {
    return {};
  }
  std::string origin = std::string(g_uri_get_scheme(uri)) + "://";
  if (const char* host = g_uri_get_host(uri)) {
    GCharPtr lower(g_ascii_strdown(host, -1));
    origin += lower.get();
  }
  if (int port = g_uri_get_port(uri); port != -1) {
    origin += ":" + std::to_string(port);
  }
  g_uri_unref(uri);
  return origin;
}

}  // namespace

std::string_view local_origin_root() {
#ifdef PELLIX_DEV_SERVER_URL
  return PELLIX_DEV_SERVER_URL "/";
#else
  return "pellix://localhost/";
#endif
}

bool is_local_url(std::string_view url) {
  static const std::string local = origin_of(local_origin_root());
  return !url.empty() && origin_of(url) == local;
}

std::string local_origin_pattern() {
  const std::string root(local_origin_root());
  GUri* uri = g_uri_parse(root.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) {
    return root + "*";
  }
  std::string pattern = std::string(g_uri_get_scheme(uri)) + "://" +
                        (g_uri_get_host(uri) != nullptr ? g_uri_get_host(uri) : "") + "/*";
  g_uri_unref(uri);
  return pattern;
}

std::string web_view_address(std::string_view url) {
  if (!is_local_url(url)) {
    return std::string(url);
  }
  GUri* uri = g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) {
    return std::string(url);
  }
  std::string address(url);
  if (*g_uri_get_path(uri) == '\0') {
    GCharPtr joined(g_uri_join(G_URI_FLAGS_NONE, g_uri_get_scheme(uri), g_uri_get_userinfo(uri),
                               g_uri_get_host(uri), g_uri_get_port(uri), "/", g_uri_get_query(uri),
                               g_uri_get_fragment(uri)));
    address = joined.get();
  }
  g_uri_unref(uri);
  return address;
}

std::string resolve_page_url(std::string_view page) {
  if (g_uri_is_valid(std::string(page).c_str(), G_URI_FLAGS_NONE, nullptr)) {
    return std::string(page);
  }
  std::string_view relative = page;
  while (relative.starts_with('/')) {
    relative.remove_prefix(1);
  }
  return std::string(local_origin_root()) + std::string(relative);
}

}  // namespace pellix::framework::gtk
