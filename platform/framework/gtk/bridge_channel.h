// The script-message channel of the command bridge: the content manager that
// carries the bridge script and the message handler, and the WebKit and
// JavaScriptCore handle work of one call. What a call means is decided by the
// neutral bridge (platform/framework/bridge.h).
#pragma once

#include <webkit/webkit.h>

#include <string>

#include "platform/framework/framework.h"
#include "platform/framework/gtk/gobject_ptr.h"

namespace pellix::framework::gtk {

// A content manager with the bridge's message handler and script.
GObjectPtr<WebKitUserContentManager> new_bridge_content_manager();

// The signal to connect to on that content manager for the page's calls:
// gboolean (WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
// gpointer).
std::string bridge_message_signal();

// The text of a call message; a value that is not a string reads as empty,
// which the bridge refuses as malformed.
std::string message_text(JSCValue* value);

// A reply that answers `reply` with the bridge's encoded text. It may be
// sent, or dropped, on any thread: the WebKit handles are only touched on the
// UI thread, their release included.
Reply reply_for(JSCValue* value, WebKitScriptMessageReply* reply);

}  // namespace pellix::framework::gtk
