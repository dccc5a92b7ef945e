// The script-message channel of the command bridge: the content manager that
// carries the bridge script and the message handler, and the WebKit and
// JavaScriptCore handle work of one call. What a call means is decided by the
// neutral bridge (platform/framework/bridge.h).
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "platform/framework/framework.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {

// A content manager with the bridge's message handlers and scripts: the
// bridge's own channel in a script world that only the top frame of a local
// page has code in, and the page world's channel, on which nothing is ever
// admitted (see bridge_script.h).
GObjectPtr<WebKitUserContentManager> new_bridge_content_manager();

// The signals to connect to on that content manager, both
// gboolean (WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
// gpointer): calls of the bridge from the local top frame, and messages any
// frame posted on the page world's channel.
std::string bridge_message_signal();
std::string page_message_signal();

// The text of a call message; a value that is not a string reads as empty,
// which the bridge refuses as malformed.
std::string message_text(JSCValue* value);

// A reply that answers `reply` with the bridge's encoded text. It may be
// sent, or dropped, on any thread: the WebKit handles are only touched on the
// UI thread, their release included.
Reply reply_for(JSCValue* value, WebKitScriptMessageReply* reply);

}  // namespace pellix::framework::gtk
