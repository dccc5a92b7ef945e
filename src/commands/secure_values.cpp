/*
 * Connects the page's credential commands to the asynchronous credential client. Each function
 * reads its arguments first and fails the reply at once if one is unusable, so the store is not
 * called. Otherwise the reply moves into a callback that answers with the store's result.
 */
#include "src/commands/secure_values.h"

#include <optional>
#include <string>
#include <utility>

#include "platform/credentials/client.h"
#include "platform/framework/args.h"

namespace pellix {
namespace {

using framework::Json;
using framework::Reply;

// The value's text as the page sent it, wiped once the client has made its
// own copy for the store.
struct WipedOnExit {
  std::string& text;
  ~WipedOnExit() { credentials::wipe(text.data(), text.size()); }
};

}  // namespace

void set_secure_value(credentials::Backend& store, framework::Invocation& call) {
  auto key = framework::string_arg("set_secure_value", call.payload, "key");
  if (!key) {
    call.reply.fail(std::move(key.error()));
    return;
  }
  auto value = framework::string_arg("set_secure_value", call.payload, "value");
  if (!value) {
    call.reply.fail(std::move(value.error()));
    return;
  }
  // Declared after `value`, so it is destroyed first and wipes the text while the string still
  // exists. That happens when this function returns, even if the store has not answered yet.
  WipedOnExit wiped{*value};
  credentials::set_secure_value(
      store, *key, *value,
      [reply = std::move(call.reply)](std::expected<void, std::string> stored) mutable {
        if (!stored) {
          reply.fail(std::move(stored.error()));
          return;
        }
        reply.ok(Json(nullptr));
      });
}

void get_secure_value(credentials::Backend& store, framework::Invocation& call) {
  auto key = framework::string_arg("get_secure_value", call.payload, "key");
  if (!key) {
    call.reply.fail(std::move(key.error()));
    return;
  }
  // The callback owns the reply because the answer may come after this function has returned;
  // `call.reply` must not be used past this point.
  credentials::get_secure_value(
      store, *key,
      [reply = std::move(call.reply)](
          std::expected<std::optional<std::string>, std::string> value) mutable {
        if (!value) {
          reply.fail(std::move(value.error()));
          return;
        }
        // Two layers: the outer one tells failure from success, the inner one whether a value
        // exists. An absent value gives null, while a stored "abc" gives "abc".
        if (!value->has_value()) {
          reply.ok(Json(nullptr));
          return;
        }
        reply.ok(Json(std::move(**value)));
      });
}

void delete_secure_value(credentials::Backend& store, framework::Invocation& call) {
  auto key = framework::string_arg("delete_secure_value", call.payload, "key");
  if (!key) {
    call.reply.fail(std::move(key.error()));
    return;
  }
  credentials::delete_secure_value(
      store, *key,
      [reply = std::move(call.reply)](std::expected<void, std::string> removed) mutable {
        if (!removed) {
          reply.fail(std::move(removed.error()));
          return;
        }
        reply.ok(Json(nullptr));
      });
}

}  // namespace pellix
