// The web data every window shares: one persistent network session whose
// cookies, storage and cache live in the user's data and cache folders, so
// that a sign-in lasts from one launch to the next.
#pragma once

#include <webkit/webkit.h>

#include "platform/framework/context.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {

// Creates the session under $XDG_DATA_HOME/<identifier>/ and
// $XDG_CACHE_HOME/<identifier>/ (in memory when there is no home folder).
// The application owns it, once per process, and releases it after its
// windows.
GObjectPtr<WebKitNetworkSession> start_web_data(const AppContext& context);

// A web view on the session with the given content manager. A view made for
// a page's new-window request is related to its opener, which keeps
// window.opener working and puts both in one web process and session.
WebKitWebView* new_web_view(WebKitNetworkSession* session, WebKitUserContentManager* content,
                            WebKitWebView* related);

}  // namespace pellix::framework::gtk
