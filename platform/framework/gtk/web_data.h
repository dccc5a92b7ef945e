// The web data every window shares: one persistent network session whose
// cookies, storage and cache live in the user's data and cache folders, so
// that a sign-in lasts from one launch to the next.
#pragma once

#include <webkit/webkit.h>

#include "platform/framework/context.h"

namespace pellix::framework::gtk {

// Creates the session (once per process) under
// $XDG_DATA_HOME/<identifier>/ and $XDG_CACHE_HOME/<identifier>/.
void start_web_data(const AppContext& context);

// The session; start_web_data must have run.
WebKitNetworkSession* network_session();

// A web view on the shared session with the given content manager. A view
// made for a page's new-window request is related to its opener, which
// keeps window.opener working and puts both in one web process.
WebKitWebView* new_web_view(WebKitUserContentManager* content, WebKitWebView* related);

}  // namespace pellix::framework::gtk
