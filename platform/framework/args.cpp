#include "platform/framework/args.h"

#include <array>
#include <charconv>
#include <string>
#include <system_error>
#include <variant>

namespace pellix::framework {
namespace {

std::string argument_error(std::string_view command, std::string_view key,
                           std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

template <typename Number>
std::string decimal(Number value) {
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (ec != std::errc{}) {
    return "?";
  }
  return std::string(buffer.data(), end);
}

// The shortest text that reads back as the same double. A whole number keeps
// a decimal point so that "floating point `1.0`" cannot be mistaken for an
// integer in the message.
std::string floating(double value) {
  std::string text = decimal(value);
  if (text.find_first_not_of("-0123456789") == std::string::npos) {
    text += ".0";
  }
  return text;
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + decimal(value.get<Json::number_integer_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + decimal(value.get<Json::number_unsigned_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + floating(value.get<Json::number_float_t>()) + "`";
    case Json::value_t::string:
      // Quoted and escaped as JSON writes it. Replacing bad UTF-8 keeps the
      // writer from throwing on a string that was built in code; a parsed
      // payload is always valid.
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::expected<std::string, std::string> string_arg(std::string_view command, const Payload& payload,
                                                   std::string_view key) {
  const auto* json = std::get_if<Json>(&payload);
  if (json == nullptr) {
    return std::unexpected(argument_error(command, key,
                                          "command " + std::string(command) +
                                              " expected a value for key " + std::string(key) +
                                              " but the IPC call used a bytes payload"));
  }
  auto missing = [&] {
    return std::unexpected(argument_error(
        command, key,
        "command " + std::string(command) + " missing required key " + std::string(key)));
  };
  if (!json->is_object()) {
    return missing();
  }
  auto member = json->find(std::string(key));
  if (member == json->end()) {
    return missing();
  }
  if (!member->is_string()) {
    return std::unexpected(argument_error(
        command, key, "invalid type: " + describe_json_value(*member) + ", expected a string"));
  }
  return member->get<std::string>();
}

}  // namespace pellix::framework
