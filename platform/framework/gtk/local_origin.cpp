#include "platform/framework/gtk/local_origin.h"

#include <glib.h>

#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {
namespace {

// Scheme, host and port of an address, lower-cased by GLib's parser; empty
// when it does not parse.
std::string origin_of(std::string_view url) {
  GErrorPtr error;
  GUriPtr uri(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, error.out()));
  if (!uri) {
    return {};
  }
  std::string origin = std::string(g_uri_get_scheme(uri.get())) + "://";
  if (const char* host = g_uri_get_host(uri.get())) {
    GCharPtr lower(g_ascii_strdown(host, -1));
    origin += lower.get();
  }
  if (int port = g_uri_get_port(uri.get()); port != -1) {
    origin += ":" + std::to_string(port);
  }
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
  GUriPtr uri(g_uri_parse(root.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) {
    return root + "*";
  }
  const char* host = g_uri_get_host(uri.get());
  return std::string(g_uri_get_scheme(uri.get())) + "://" + (host != nullptr ? host : "") + "/*";
}

std::string web_view_address(std::string_view url) {
  if (!is_local_url(url)) {
    return std::string(url);
  }
  GUriPtr owned(g_uri_parse(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr));
  GUri* uri = owned.get();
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
