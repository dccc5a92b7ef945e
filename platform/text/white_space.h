// Trimming of Unicode white space, shared by every place the shell trims
// text that a user or a file supplied.
#pragma once

#include <string_view>

namespace pellix::text {

// Removes the characters with the Unicode White_Space property from both
// ends of UTF-8 text; inner characters stay. Bytes that are not part of a
// white-space character are never touched, so invalid UTF-8 passes through.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace pellix::text
