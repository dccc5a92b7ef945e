// The web process half of the command bridge: a WebKit web process extension
// that gives the page world of a local top frame the native `send` behind
// window.__PELLIX__.core.invoke, and carries each call to the view as a user
// message. Every web process of the shell loads it; only a frame that is the
// main frame, in the default script world, with a document on the local
// origin gets the bridge. The view admits each call again from its own
// committed page (window.cpp), so a web process that lies gains nothing.
#include <webkit/webkit-web-process-extension.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/framework/gtk/bridge_script.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {
namespace {

WebKitWebProcessExtension* g_extension = nullptr;

// The page a bridge belongs to, by id: the page may close while its script
// still holds the function, and the lookup then finds nothing.
struct BridgeOwner {
  guint64 page_id;
};

// The promise functions of one call in flight.
struct PendingCall {
  GObjectPtr<JSCValue> resolve;
  GObjectPtr<JSCValue> reject;
};

void reject_with(JSCValue* reject, const char* text) {
  GObjectPtr<JSCValue> result = GObjectPtr<JSCValue>::adopt(
      jsc_value_function_call(reject, G_TYPE_STRING, text, G_TYPE_NONE));
}

// Settles the call's promise from the reply text: {"ok": value} resolves
// with the value, {"error": text} rejects with the text.
void settle(PendingCall& call, const char* text) {
  JSCContext* context = jsc_value_get_context(call.resolve.get());
  GObjectPtr<JSCValue> reply = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context, text));
  if (!reply || !jsc_value_is_object(reply.get())) {
    jsc_context_clear_exception(context);
    reject_with(call.reject.get(), "the call's reply could not be read");
    return;
  }
  const bool failed = jsc_value_object_has_property(reply.get(), "error");
  GObjectPtr<JSCValue> value = GObjectPtr<JSCValue>::adopt(
      jsc_value_object_get_property(reply.get(), failed ? "error" : "ok"));
  GObjectPtr<JSCValue> done = GObjectPtr<JSCValue>::adopt(jsc_value_function_call(
      failed ? call.reject.get() : call.resolve.get(), JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GErrorPtr error;
  GObjectPtr<WebKitUserMessage> reply = GObjectPtr<WebKitUserMessage>::adopt(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, error.out()));
  GVariant* parameters = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
  if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) {
    settle(*call, g_variant_get_string(parameters, nullptr));
  } else {
    reject_with(call->reject.get(), error ? error.get()->message : "the call was not answered");
  }
}

// send(text, bytes, resolve, reject): `text` is the call's JSON text, or the
// command name when `bytes` is a Uint8Array of the body.
//
// The function takes its arguments as a list of values rather than as four
// JSCValue parameters: a typed parameter converts each argument to an object
// first, and for the null that every call without a byte body carries that
// raises a TypeError, for which JavaScriptCore collects and symbolizes a
// native stack trace (dladdr over every frame), about half of the web
// process's time per call.
void send(GPtrArray* args, gpointer data) {
  const auto* owner = static_cast<const BridgeOwner*>(data);
  if (args == nullptr || args->len != 4) {
    return;
  }
  auto* text = static_cast<JSCValue*>(g_ptr_array_index(args, 0));
  auto* bytes = static_cast<JSCValue*>(g_ptr_array_index(args, 1));
  auto* resolve = static_cast<JSCValue*>(g_ptr_array_index(args, 2));
  auto* reject = static_cast<JSCValue*>(g_ptr_array_index(args, 3));
  if (!jsc_value_is_function(resolve) || !jsc_value_is_function(reject)) {
    return;
  }
  WebKitWebPage* page = g_extension != nullptr
                            ? webkit_web_process_extension_get_page(g_extension, owner->page_id)
                            : nullptr;
  if (page == nullptr || !jsc_value_is_string(text)) {
    reject_with(reject, "the call could not be sent");
    return;
  }
  GCharPtr chars(jsc_value_to_string(text));
  GVariant* parameters = nullptr;
  const char* name = nullptr;
  // Asked of anything but an object, jsc_value_is_typed_array converts it to
  // one, and the TypeError that raises collects and symbolizes a native
  // stack trace: more time than the rest of the call. Most calls carry null.
  if (jsc_value_is_object(bytes) && jsc_value_is_typed_array(bytes) &&
      jsc_value_typed_array_get_type(bytes) == JSC_TYPED_ARRAY_UINT8) {
    gsize length = 0;
    const auto* data_bytes =
        static_cast<const guint8*>(jsc_value_typed_array_get_data(bytes, &length));
    GVariant* body = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, data_bytes, length, 1);
    parameters = g_variant_new("(s@ay)", chars.get(), body);
    name = kBytesMessage.data();
  } else {
    parameters = g_variant_new_string(chars.get());
    name = kCallMessage.data();
  }
  auto* call =
      new PendingCall{GObjectPtr<JSCValue>::ref(resolve), GObjectPtr<JSCValue>::ref(reject)};
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr,
                                       on_reply, call);
}

bool wants_bridge(WebKitFrame* frame) {
  if (!webkit_frame_is_main_frame(frame)) {
    return false;
  }
  const char* uri = webkit_frame_get_uri(frame);
  return uri != nullptr && is_local_url(uri);
}

// The document's own address. The frame's address is the one it was asked
// for, which for a page shown in place of a failed load (the shell's error
// page, on an origin of its own) is the failed address; the window's
// location, read before any script of the page has run, is the document's.
bool document_is_local(JSCContext* context) {
  GObjectPtr<JSCValue> href =
      GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context, "location.href", -1));
  if (!href || !jsc_value_is_string(href.get())) {
    jsc_context_clear_exception(context);
    return false;
  }
  GCharPtr text(jsc_value_to_string(href.get()));
  return text.get() != nullptr && is_local_url(text.get());
}

// A new document's window in some world of some frame, before any of its
// scripts run.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (world != webkit_script_world_get_default() || !wants_bridge(frame)) {
    return;
  }
  GObjectPtr<JSCContext> context =
      GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  if (!context || !document_is_local(context.get())) {
    return;
  }
  const std::string script(kBridgePageScript);
  GObjectPtr<JSCValue> install = GObjectPtr<JSCValue>::adopt(
      jsc_context_evaluate(context.get(), script.data(), static_cast<gssize>(script.size())));
  if (!install || !jsc_value_is_function(install.get())) {
    jsc_context_clear_exception(context.get());
    return;
  }
  auto* owner = new BridgeOwner{webkit_web_page_get_id(page)};
  GObjectPtr<JSCValue> native = GObjectPtr<JSCValue>::adopt(jsc_value_new_function_variadic(
      context.get(), nullptr, G_CALLBACK(send), owner,
      [](gpointer data) { delete static_cast<BridgeOwner*>(data); }, G_TYPE_NONE));
  GObjectPtr<JSCValue> done = GObjectPtr<JSCValue>::adopt(
      jsc_value_function_call(install.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
  jsc_context_clear_exception(context.get());
}

}  // namespace
}  // namespace pellix::framework::gtk

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension) {
  using namespace pellix::framework::gtk;
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
