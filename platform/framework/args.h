// Argument extraction for commands: named arguments read one at a time from
// the call's payload, with the framework's error texts.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/framework/framework.h"

namespace pellix::framework {

// The text argument `key` of `command`, exactly as sent. Errors are the whole
// argument error ("invalid args `key` for command `cmd`: ...").
std::expected<std::string, std::string> string_arg(std::string_view command, const Payload& payload,
                                                   std::string_view key);

// How a JSON value is described in a type error: "integer `5`", "null", ...
std::string describe_json_value(const Json& value);

}  // namespace pellix::framework
