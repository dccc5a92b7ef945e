// Typed reads of JSON members with the texts the updater reports for a
// configuration or a release manifest that does not have the expected shape.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::updater::json {

using Json = nlohmann::json;

// The type texts describe the value found as argument errors do
// (framework::describe_json_value): "integer `5`", "string \"x\"", "map", ...
std::string missing_field(std::string_view key);
std::string invalid_type(const Json& found, std::string_view expected);

// The member, when present and not null.
const Json* member(const Json& object, std::string_view key);

std::expected<std::string, std::string> required_string(const Json& object, std::string_view key);
std::expected<std::optional<std::string>, std::string> optional_string(const Json& object,
                                                                       std::string_view key);
std::expected<bool, std::string> boolean_or(const Json& object, std::string_view key,
                                            bool fallback);

}  // namespace pellix::updater::json
