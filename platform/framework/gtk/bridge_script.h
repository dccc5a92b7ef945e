// The command bridge as page script, and what carries its calls: the user
// messages between the web process extension (extension/bridge_extension.cpp)
// and the view, and the page channel that is never admitted.
#pragma once

#include <string_view>

namespace pellix::framework::gtk {

// The channel every frame's page world sees. Nothing that arrives on it is a
// call of ours: every message is answered as from a page that is not local,
// so a page that tries it gets the not-allowed text rather than silence.
inline constexpr std::string_view kPageChannel = "pellix";

// The user messages the extension sends to the view for a call of the local
// top frame: kCallMessage carries the call's JSON text ("s"), kBytesMessage
// the command name and the byte body as bytes ("(say)"). Either is answered
// with one user message whose parameter is the bridge's reply text ("s").
inline constexpr std::string_view kCallMessage = "pellix.call";
inline constexpr std::string_view kBytesMessage = "pellix.call-bytes";

// The file name of the extension in its folder.
inline constexpr std::string_view kExtensionFile = "libpellix-bridge.so";

// Evaluated by the extension in the page world of the local top frame, before
// any script of the page; it is a function that takes the native `send(text,
// bytes, resolve, reject)` and keeps it to itself. Defines
// window.__PELLIX__.core.invoke(command, args): each call sends either one
// JSON text ({"cmd", "payload"}) or the command name with a Uint8Array of
// the bytes; the extension reads the reply ({"ok": value} or
// {"error": text}) and settles the promise with the value or rejects it with
// the plain error string.
inline constexpr std::string_view kBridgePageScript = R"JS((send) => {
  "use strict";
  if (window.__PELLIX__) {
    return;
  }
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  // A plain function: pages may take it out of the object and call it alone.
  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      let text;
      let bytes = null;
      try {
        if (args instanceof ArrayBuffer || isView(args)) {
          text = String(command);
          bytes = args instanceof ArrayBuffer
              ? new Uint8Array(args)
              : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        } else {
          text = stringify({ cmd: String(command), payload: args === undefined ? {} : args });
        }
      } catch (error) {
        // Arguments that cannot be sent (a cycle, a BigInt) reject like any
        // other failure: with a plain string.
        reject(String(error && error.message || error));
        return;
      }
      send(text, bytes, resolve, reject);
    });
  }
  Object.defineProperty(window, "__PELLIX__", {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})JS";

}  // namespace pellix::framework::gtk
