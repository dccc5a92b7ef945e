// UTF-8 checks shared by the URL parser and the settings store.
#pragma once

#include <string_view>

namespace pellix::text {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace pellix::text
