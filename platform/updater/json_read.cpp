/*
 * Reads typed members from parsed JSON and hands back failures as finished error texts, which
 * callers pass on or prefix. Each reader checks the type before converting, so a mismatch becomes
 * a returned text and not an exception from the JSON library.
 */
#include "platform/updater/json_read.h"

#include "platform/framework/args.h"

namespace pellix::updater::json {

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + framework::describe_json_value(found) + ", expected " +
         std::string(expected);
}

// The pointer refers into object and is valid only while that value lives unchanged.
const Json* member(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return nullptr;
  }
  return &*it;
}

// A null member counts as present here and gives a type error, not the missing-field text.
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

// The fallback covers absence only; an explicit null is a type error, unlike in optional_string.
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
