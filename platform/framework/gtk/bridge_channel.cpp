#include "platform/framework/gtk/bridge_channel.h"

#include <memory>

#include "platform/framework/bridge.h"
#include "platform/framework/gtk/bridge_script.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/framework/gtk/ui_thread.h"

namespace pellix::framework::gtk {
namespace {

// The WebKit handles of one pending call. Whoever drops the last reference,
// on whatever thread, the handles are released on the UI thread.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, GObjectPtr<JSCContext> context)
      : m_reply(reply), m_context(std::move(context)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    WebKitScriptMessageReply* reply = m_reply;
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
    GObjectPtr<JSCValue> value =
        GObjectPtr<JSCValue>::adopt(jsc_value_new_string(m_context.get(), text.c_str()));
    webkit_script_message_reply_return_value(m_reply, value.get());
  }

 private:
  WebKitScriptMessageReply* m_reply;
  GObjectPtr<JSCContext> m_context;
};

}  // namespace

GObjectPtr<WebKitUserContentManager> new_bridge_content_manager() {
  auto manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string world(kBridgeWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), std::string(kPageChannel).c_str(), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager.get(), std::string(kBridgeChannel).c_str(), world.c_str());

  const std::string pattern = local_origin_pattern();
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      std::string(kBridgeWorldScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow, nullptr);
  webkit_user_content_manager_add_script(manager.get(), bridge);
  webkit_user_script_unref(bridge);
  WebKitUserScript* page = webkit_user_script_new(
      std::string(kBridgePageScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager.get(), page);
  webkit_user_script_unref(page);
  return manager;
}

std::string page_message_signal() {
  return "script-message-with-reply-received::" + std::string(kPageChannel);
}

std::string bridge_message_signal() {
  return "script-message-with-reply-received::" + std::string(kBridgeChannel);
}

std::string message_text(JSCValue* value) {
  if (!jsc_value_is_string(value)) {
    return {};
  }
  GCharPtr chars(jsc_value_to_string(value));
  return chars.get() != nullptr ? chars.get() : "";
}

Reply reply_for(JSCValue* value, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  auto pending = std::make_shared<PendingReply>(
      reply, GObjectPtr<JSCContext>::ref(jsc_value_get_context(value)));
  return Reply([pending](CommandResult result) {
    auto text = std::make_shared<std::string>(encode_reply(std::move(result)));
    run_on_ui_thread([pending, text] { pending->answer(*text); });
  });
}

}  // namespace pellix::framework::gtk
