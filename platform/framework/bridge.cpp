#include "platform/framework/bridge.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/framework/builtins.h"

namespace pellix::framework {
namespace {

// A byte body: an array whose every element is an integer from 0 to 255.
// Anything else (a negative number, a fraction, a string) is no byte, and
// guessing one would hand the command different bytes than the page sent.
std::optional<std::vector<std::uint8_t>> decode_bytes(const Json& value) {
  if (!value.is_array()) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> body;
  body.reserve(value.size());
  for (const auto& element : value) {
    if (element.is_number_unsigned()) {
      auto number = element.get<std::uint64_t>();
      if (number > 255) {
        return std::nullopt;
      }
      body.push_back(static_cast<std::uint8_t>(number));
    } else if (element.is_number_integer()) {
      auto number = element.get<std::int64_t>();
      if (number < 0 || number > 255) {
        return std::nullopt;
      }
      body.push_back(static_cast<std::uint8_t>(number));
    } else {
      return std::nullopt;
    }
  }
  return body;
}

}  // namespace

DecodedCall decode_call(std::string_view message) {
  DecodedCall call;
  Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) {
    return call;
  }
  auto command = parsed.find("cmd");
  if (command == parsed.end() || !command->is_string()) {
    return call;
  }
  call.command = command->get<std::string>();
  if (auto bytes = parsed.find("bytes"); bytes != parsed.end()) {
    if (auto body = decode_bytes(*bytes)) {
      call.payload = std::move(*body);
    }
  } else if (auto payload = parsed.find("payload"); payload != parsed.end()) {
    call.payload = std::move(*payload);
  } else {
    call.payload = Json::object();
  }
  return call;
}

std::string encode_reply(CommandResult result) {
  Json envelope =
      result ? Json{{"ok", std::move(*result)}} : Json{{"error", std::move(result.error())}};
  return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string malformed_call_text() {
  return "malformed command call";
}

// Admission comes first and sees only the name, so that a page that may not
// call anything learns nothing about what a well-formed call would do.
void route_call(App& app, const CommandHandler& handler, Caller caller, std::string_view message,
                Reply reply) {
  route_call(app, handler, caller, decode_call(message), std::move(reply));
}

void route_call(App& app, const CommandHandler& handler, Caller caller, DecodedCall decoded,
                Reply reply) {
  const std::string& command = decoded.command;
  switch (admit(app.context().permissions, command, caller.window_label, caller.frame)) {
    case Admission::kRefuse:
      reply.fail(not_allowed_text(command));
      return;
    case Admission::kRunBuiltin:
      if (auto result = run_builtin(app.context(), command)) {
        reply.send(std::move(*result));
      } else {
        reply.fail(not_allowed_text(command));
      }
      return;
    case Admission::kRunAppCommand:
      break;
  }
  if (!decoded.payload) {
    reply.fail(malformed_call_text());
    return;
  }
  Invocation call;
  call.command = command;
  call.window_label = std::string(caller.window_label);
  call.payload = std::move(*decoded.payload);
  call.reply = std::move(reply);
  const bool taken = handler && handler(app, call);
  if (!taken) {
    call.reply.fail(not_found_text(command));
  }
}

}  // namespace pellix::framework
