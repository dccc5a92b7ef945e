// The command bridge as page script, and the name of the script message
// channel it posts to.
#pragma once

#include <string_view>

namespace pellix::framework::gtk {

inline constexpr std::string_view kMessageChannel = "pellix";

// Defines window.__PELLIX__.core.invoke(command, args). Each call posts one
// JSON text ({"cmd", "payload"} or {"cmd", "bytes"}) and receives one JSON
// text back ({"ok": value} or {"error": text}); the promise settles with the
// value or rejects with the plain error string.
inline constexpr std::string_view kBridgeScript = R"JS((() => {
  "use strict";
  if (window.__PELLIX__) {
    return;
  }
  const channel = window.webkit.messageHandlers.pellix;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  function settle(raw) {
    const reply = parse(raw);
    if (Object.prototype.hasOwnProperty.call(reply, "error")) {
      throw reply.error;
    }
    return reply.ok;
  }
  // A plain function: pages may take it out of the object and call it alone.
  function invoke(command, args) {
    let message;
    try {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const bytes = args instanceof ArrayBuffer
            ? new Uint8Array(args)
            : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        message = stringify({ cmd: String(command), bytes: Array.from(bytes) });
      } else {
        message = stringify({ cmd: String(command), payload: args === undefined ? {} : args });
      }
    } catch (error) {
      // Arguments that cannot be sent (a cycle, a BigInt) reject like any
      // other failure: with a plain string.
      return Promise.reject(String(error && error.message || error));
    }
    return post(message).then(settle);
  }
  Object.defineProperty(window, "__PELLIX__", {
    value: Object.freeze({ core: Object.freeze({ invoke }) }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
)JS";

}  // namespace pellix::framework::gtk
