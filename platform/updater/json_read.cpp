#include "platform/updater/json_read.h"

namespace pellix::updater::json {

std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return nullptr;
  }
  return &*it;
}

std::expected<std::string, std::string> required_string(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) {
    return std::unexpected(missing_field(key));
  }
  if (!it->is_string()) {
    return std::unexpected(invalid_type(*it, "a string"));
  }
  return it->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_string(const Json& object,
                                                                       std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr) {
    return std::nullopt;
  }
  if (!value->is_string()) {
    return std::unexpected(invalid_type(*value, "a string"));
  }
  return value->get<std::string>();
}

std::expected<bool, std::string> boolean_or(const Json& object, std::string_view key,
                                            bool fallback) {
  auto it = object.find(key);
  if (it == object.end()) {
    return fallback;
  }
  if (!it->is_boolean()) {
    return std::unexpected(invalid_type(*it, "a boolean"));
  }
  return it->get<bool>();
}

}  // namespace pellix::updater::json
