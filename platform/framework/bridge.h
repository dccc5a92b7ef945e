// The command bridge's neutral half, shared by every backend and by the fake:
// decoding a page's call message, admitting it by the calling frame's origin,
// routing it to a built-in or the application's handler, and encoding the
// reply. A backend only moves the message text in and the reply text out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/framework/acl.h"
#include "platform/framework/framework.h"

namespace pellix::framework {

// A call message as the page script sends it: {"cmd": name, "payload": JSON}
// or {"cmd": name, "bytes": [0..255, ...]}.
struct DecodedCall {
  // Empty when the envelope carries no string "cmd"; admission still sees it.
  std::string command;
  // Nothing when the message is malformed: not a JSON object, no string
  // "cmd", or a "bytes" member that is not an array of integers 0 to 255.
  std::optional<Payload> payload;
};

DecodedCall decode_call(std::string_view message);

// The reply text the page script settles with: {"ok": value} or
// {"error": text}. Ill-formed UTF-8 in a value is replaced, never thrown on.
std::string encode_reply(CommandResult result);

std::string malformed_call_text();

// Who sent a call, as the native side knows it (never as the page claims).
struct Caller {
  std::string_view window_label;
  // The origin of the frame that sent the message.
  PageOrigin frame;
};

// Admits, routes and answers one call. The reply is sent exactly once,
// before this returns unless the application's handler keeps it for later.
void route_call(App& app, const CommandHandler& handler, Caller caller, std::string_view message,
                Reply reply);
// The same for a call whose envelope the backend has already taken apart
// (a byte body that arrived as bytes).
void route_call(App& app, const CommandHandler& handler, Caller caller, DecodedCall call,
                Reply reply);

}  // namespace pellix::framework
