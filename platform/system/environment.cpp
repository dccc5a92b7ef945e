/*
 * Looks a variable up in the C runtime's environment and returns a copy only if it is well-formed
 * text: the Windows build reads UTF-16 and converts it, the POSIX build checks the bytes as they
 * are.
 */
#include "platform/system/environment.h"

#include "platform/text/utf16.h"
#include "platform/text/utf8.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <cstdlib>
#endif

namespace pellix::system {

#ifdef _WIN32

std::optional<std::string> environment_variable(std::string_view name) {
  auto wide_name = text::utf8_to_wide(name);
  if (!wide_name) {
    return std::nullopt;
  }
  const wchar_t* value = _wgetenv(wide_name->c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  // The strict conversion fails on an unpaired surrogate.
  return text::wide_to_utf8(value);
}

#else

std::optional<std::string> environment_variable(std::string_view name) {
  // getenv needs a terminating null, which a string_view does not promise, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  std::string text(value);
  if (!text::is_valid_utf8(text)) {
    return std::nullopt;
  }
  return text;
}

#endif

}  // namespace pellix::system
