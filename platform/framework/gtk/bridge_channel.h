// The GTK side of the command bridge's channels: the content manager with
// the page channel, the user messages the web process extension sends for
// the local top frame's calls, and the WebKit handle work of their replies.
// What a call means is decided by the neutral bridge
// (platform/framework/bridge.h).
#pragma once

#include <webkit/webkit.h>

#include <optional>
#include <string>

#include "platform/framework/bridge.h"
#include "platform/framework/framework.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {

// A content manager with the page channel's message handler, on which
// nothing is ever admitted (see bridge_script.h).
GObjectPtr<WebKitUserContentManager> new_bridge_content_manager();

// The signal for messages any frame posted on the page channel:
// gboolean (WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
// gpointer).
std::string page_message_signal();

// The text of a page channel message; a value that is not a string reads as
// empty, which the bridge refuses as malformed.
std::string message_text(JSCValue* value);

// A reply that answers `reply` with the bridge's encoded text. It may be
// sent, or dropped, on any thread: the WebKit handles are only touched on the
// UI thread, their release included.
Reply reply_for(JSCValue* value, WebKitScriptMessageReply* reply);

// The call a user message of the extension carries; nothing when the
// message is not one of the bridge's. A bridge message with parameters of
// the wrong type is a malformed call (a payload of nothing).
std::optional<DecodedCall> extension_call(WebKitUserMessage* message);

// The same kind of reply, sent as the user message's reply.
Reply reply_for(WebKitUserMessage* message);

}  // namespace pellix::framework::gtk
