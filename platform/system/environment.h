// The process environment, read as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellix::system {

// The variable's value as UTF-8, or nothing when it is unset or its value is
// not text: ill-formed UTF-8 on POSIX, ill-formed UTF-16 (an unpaired
// surrogate) on Windows. An empty value is returned as empty text.
std::optional<std::string> environment_variable(std::string_view name);

}  // namespace pellix::system
