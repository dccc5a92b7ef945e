/*
 * Bridges WebKit messages to native calls and carries the answers back. Incoming messages become
 * text or a DecodedCall, and the two reply_for overloads turn the matching WebKit handle into a
 * Reply callback. That callback encodes its result on the calling thread, then posts the text to
 * the UI thread, where the handle is answered. The callback and the posted task share ownership of
 * the handle, so it outlives both.
 */
#include "platform/framework/gtk/bridge_channel.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/framework/gtk/bridge_script.h"
#include "platform/framework/gtk/ui_thread.h"

namespace pellix::framework::gtk {
namespace {

// The WebKit handles of one pending page channel call. Whoever drops the
// last reference, on whatever thread, the handles are released on the UI
// thread.
class PendingReply {
 public:
  // Takes over a reference the caller already holds on reply; the destructor gives it back.
  PendingReply(WebKitScriptMessageReply* reply, GObjectPtr<JSCContext> context)
      : m_reply(reply), m_context(std::move(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    WebKitScriptMessageReply* reply = m_reply;
    // Releasing here keeps the member's own destructor from unreffing on this thread. The task
    // captures raw pointers, not this, because it may run after the object is gone.
    JSCContext* context = m_context.release();
    run_on_ui_thread([reply, context] {
      webkit_script_message_reply_unref(reply);
      if (context != nullptr) {
        g_object_unref(context);
      }
    });
  }

  // On the UI thread only.
  void answer(const std::string& text) {
    // A JSC string can only be made inside a context, which is why the context is kept alive with
    // the reply.
    GObjectPtr<JSCValue> value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string(m_context.get(), text.c_str()));
    webkit_script_message_reply_return_value(m_reply, value.get());
  }

 private:
  WebKitScriptMessageReply* m_reply;
  GObjectPtr<JSCContext> m_context;
};

// A user message waiting for its reply, released on the UI thread like the
// above. A message dropped unanswered is answered by WebKit with an error,
// which the page's promise rejects with.
class PendingMessage {
 public:
  explicit PendingMessage(WebKitUserMessage* message)
      : m_message(GObjectPtr<WebKitUserMessage>::ref(message)) {}
  PendingMessage(const PendingMessage&) = delete;
  PendingMessage& operator=(const PendingMessage&) = delete;
  ~PendingMessage() {
    WebKitUserMessage* message = m_message.release();
    run_on_ui_thread([message] { g_object_unref(message); });
  }

  // On the UI thread only.
  void answer(const std::string& text) {
    // Replies carry the kCallMessage name even when the call came in as kBytesMessage. The name
    // goes out as a C string, so kCallMessage must stay NUL-terminated.
    webkit_user_message_send_reply(
        m_message.get(),
        webkit_user_message_new(kCallMessage.data(), g_variant_new_string(text.c_str())));
  }

 private:
  GObjectPtr<WebKitUserMessage> m_message;
};

}  // namespace

GObjectPtr<WebKitUserContentManager> new_bridge_content_manager() {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), std::string(kPageChannel).c_str(), nullptr);
  return manager;
}

std::string page_message_signal() {
  return "script-message-with-reply-received::" + std::string(kPageChannel);
}

// Only real strings pass, with no coercion: a page posting 42 yields "" rather than "42".
std::string message_text(JSCValue* value) {
  if (!jsc_value_is_string(value)) {
    return {};
  }
  GCharPtr chars(jsc_value_to_string(value));
  return chars.get() != nullptr ? chars.get() : "";
}

Reply reply_for(JSCValue* value, WebKitScriptMessageReply* reply) {
  // WebKit lends the reply handle to the caller, so this takes the reference that PendingReply
  // later drops.
  webkit_script_message_reply_ref(reply);
  auto pending = std::make_shared<PendingReply>(
      reply, GObjectPtr<JSCContext>::ref(jsc_value_get_context(value)));
  return Reply([pending](CommandResult result) {
    auto text = std::make_shared<std::string>(encode_reply(std::move(result)));
    run_on_ui_thread([pending, text] { pending->answer(*text); });
  });
}

// Returns nullopt for a message that is not a bridge call, but an empty DecodedCall for a bridge
// call with malformed parameters, so callers can tell the two apart.
std::optional<DecodedCall> extension_call(WebKitUserMessage* message) {
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  // Must precede the comparisons below, which would read through a null name.
  if (name == nullptr) {
    return std::nullopt;
  }
  if (kCallMessage == name) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
      return DecodedCall{};
    }
    gsize length = 0;
    const char* text = g_variant_get_string(parameters, &length);
    return decode_call(std::string_view(text, length));
  }
  if (kBytesMessage == name) {
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(say)"))) {
      return DecodedCall{};
    }
    const char* command = nullptr;
    GVariant* body = nullptr;
    // "&s" borrows the string from parameters, while "@ay" hands over a new reference, hence the
    // unref once the bytes are copied.
    g_variant_get(parameters, "(&s@ay)", &command, &body);
    gsize length = 0;
    const auto* bytes =
        static_cast<const std::uint8_t*>(g_variant_get_fixed_array(body, &length, 1));
    DecodedCall call;
    call.command = command;
    call.payload = std::vector<std::uint8_t>(bytes, bytes + length);
    g_variant_unref(body);
    return call;
  }
  return std::nullopt;
}

Reply reply_for(WebKitUserMessage* message) {
  auto pending = std::make_shared<PendingMessage>(message);
  return Reply([pending](CommandResult result) {
    auto text = std::make_shared<std::string>(encode_reply(std::move(result)));
    run_on_ui_thread([pending, text] { pending->answer(*text); });
  });
}

}  // namespace pellix::framework::gtk
