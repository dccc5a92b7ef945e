// The local scheme: the packaged assets, served from memory to the pages of
// the shell's own windows.
#include <string>

#include "platform/framework/assets.h"
#include "platform/framework/gtk/app.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/framework/page_texts.h"

namespace pellix::framework::gtk {
namespace {

void allow_local_origin(WebKitURISchemeResponse* response);

// A request for the local scheme: the packaged asset at the path, or an
// error page from WebKit when the request may not have it.
void serve_local_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  auto fail = [request](const char* message) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message));
    webkit_uri_scheme_request_finish_error(request, error.get());
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_local_url(uri)) {
    fail("not on the local origin");
    return;
  }
  // A page from elsewhere in the same view gets nothing from the local
  // origin, even if WebKit's own rule for local schemes were to let it ask.
  // (While the shell moves such a view onto the local origin, the view's
  // address is already the local one.)
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    const GtkWindowImpl* window = app->window_for_view(view);
    const char* current = webkit_web_view_get_uri(view);
    if (window != nullptr && !window->committed_url().empty() && !window->committed_local() &&
        (current == nullptr || !is_local_url(current))) {
      fail("the local origin is not available to this page");
      return;
    }
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view key = path != nullptr ? path : "/";
  std::string content_type;
  std::expected<std::string, std::string> body;
  if (key == kPageTextsPath) {
    // Written for the language in force, from the packaged list of texts.
    const EmbeddedAsset* list = app->context().assets.find(kPageTextsListKey);
    auto listed = list != nullptr ? decompress(*list) : std::string("[]");
    body = page_texts_script(listed ? *listed : std::string("[]"));
    content_type = "text/javascript; charset=utf-8";
  } else {
    const EmbeddedAsset* asset = app->context().assets.lookup(key);
    if (asset == nullptr) {
      fail("no such page");
      return;
    }
    body = decompress(*asset);
    content_type = std::string(content_type_for(asset->key)) + "; charset=utf-8";
  }
  if (!body) {
    fail(body.error().c_str());
    return;
  }
  auto size = static_cast<gint64>(body->size());
  GBytesPtr bytes(g_bytes_new(body->data(), body->size()));
  GObjectPtr<GInputStream> stream =
      GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  allow_local_origin(response.get());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// WebKit treats a page of a local scheme like a file: its requests to its
// own scheme are cross-origin, so fetch() and XMLHttpRequest need the
// response to name the local origin as allowed. Only the local origin is
// named; network pages cannot even ask (see above).
void allow_local_origin(WebKitURISchemeResponse* response) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string origin(local_origin_root());
  while (origin.ends_with('/')) {
    origin.pop_back();
  }
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
}

}  // namespace

void register_local_scheme(GtkApp& app) {
  WebKitWebContext* web_context = webkit_web_context_get_default();
  const std::string scheme(kLocalScheme);
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_local_request, &app,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Local: pages from the network can neither load nor navigate to it.
  // Secure: the settings page counts as a secure context.
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // CORS-enabled: the local pages may fetch() and XMLHttpRequest their own
  // files. Being local still keeps network pages from them.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace pellix::framework::gtk
