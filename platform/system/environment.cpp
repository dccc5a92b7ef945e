#include "platform/system/environment.h"

#include "platform/text/utf8.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <cstdlib>
#endif

namespace pellix::system {

#ifdef _WIN32

namespace {

std::optional<std::wstring> widen(std::string_view utf8) {
  if (utf8.empty()) {
    return std::wstring();
  }
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                 static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), size);
  return wide;
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  auto wide_name = widen(name);
  if (!wide_name) {
    return std::nullopt;
  }
  const wchar_t* value = _wgetenv(wide_name->c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  std::wstring_view wide(value);
  if (wide.empty()) {
    return std::string();
  }
  // The strict conversion fails on an unpaired surrogate.
  int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                  static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    return std::nullopt;
  }
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                      utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

#else

std::optional<std::string> environment_variable(std::string_view name) {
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
