// The command bridge as page script, and the script message channels.
#pragma once

#include <string_view>

namespace pellix::framework::gtk {

// The channel every frame's page world sees. Nothing that arrives on it is a
// call of ours: every message is answered as from a page that is not local,
// so a page that tries it gets the not-allowed text rather than silence.
inline constexpr std::string_view kPageChannel = "pellix";

// The bridge's own channel, registered only in a script world of its own.
// The only script in that world is kBridgeWorldScript, injected into the top
// frame of local pages; no other frame has any code in it, so a message on
// this channel comes from the local top frame by construction.
inline constexpr std::string_view kBridgeWorld = "pellix-bridge";
inline constexpr std::string_view kBridgeChannel = "pellixBridge";

// Runs in kBridgeWorld. Hands the page world one end of a message channel
// (posted to its own window, so no other frame receives it) and carries each
// call from it to the native side and the reply back.
inline constexpr std::string_view kBridgeWorldScript = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.pellixBridge;
  const post = channel.postMessage.bind(channel);
  const { port1, port2 } = new MessageChannel();
  port1.onmessage = (event) => {
    const { id, message } = event.data;
    post(message).then(
      (reply) => port1.postMessage({ id, reply }),
      (error) => port1.postMessage({ id, error: String(error && error.message || error) }));
  };
  window.postMessage("pellix-bridge", "*", [port2]);
})();
)JS";

// Runs in the page world of the same frame. Defines
// window.__PELLIX__.core.invoke(command, args). Each call sends one JSON text
// ({"cmd", "payload"} or {"cmd", "bytes"}) and receives one JSON text back
// ({"ok": value} or {"error": text}); the promise settles with the value or
// rejects with the plain error string. Calls made before the channel's end
// arrives wait for it.
inline constexpr std::string_view kBridgePageScript = R"JS((() => {
  "use strict";
  if (window.__PELLIX__) {
    return;
  }
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const pending = new Map();
  const waiting = [];
  let port = null;
  let next = 0;
  // Only the bridge world's own message counts: one from this very window,
  // before any other. A frame posting to its parent is another source.
  window.addEventListener("message", (event) => {
    if (port !== null || event.source !== window || event.data !== "pellix-bridge" ||
        event.ports.length !== 1) {
      return;
    }
    event.stopImmediatePropagation();
    port = event.ports[0];
    port.onmessage = (answer) => {
      const { id } = answer.data;
      const entry = pending.get(id);
      if (!entry) {
        return;
      }
      pending.delete(id);
      if (Object.prototype.hasOwnProperty.call(answer.data, "error")) {
        entry.reject(answer.data.error);
      } else {
        entry.resolve(answer.data.reply);
      }
    };
    for (const call of waiting.splice(0)) {
      port.postMessage(call);
    }
  }, true);
  function send(message) {
    return new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      const call = { id, message };
      if (port !== null) {
        port.postMessage(call);
      } else {
        waiting.push(call);
      }
    });
  }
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
    return send(message).then(settle);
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
