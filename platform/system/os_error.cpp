/*
 * Builds one line of text for an operating-system error: the system's message, then the number in
 * brackets. Both overloads end in with_code, and on Windows a system-category error goes through
 * the number overload so that both give the same trimmed wording.
 */
#include "platform/system/os_error.h"

#ifdef _WIN32
#include <windows.h>

#include <string_view>

#include "platform/text/utf16.h"
#endif

namespace pellix::system {
namespace {

std::string with_code(std::string message, int code) {
  message += " (os error ";
  message += std::to_string(code);
  message += ')';
  return message;
}

#ifdef _WIN32
// The system's own message for a Win32 error code, without the line break
// (and often a full stop) it ends with.
std::string windows_message(int code) {
  wchar_t* buffer = nullptr;
  // The call allocates the text itself and stores its address in buffer, hence the cast and the
  // LocalFree below. If it fails, buffer stays null and the message is empty.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view message =
      buffer != nullptr ? std::wstring_view(buffer, length) : std::wstring_view();
  // "Access is denied.\r\n" for code 5 ends up as "Access is denied (os error 5)".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.remove_suffix(1);
  }
  // Converted before the buffer is freed, because message only points into it.
  std::string text = text::wide_to_utf8(message).value_or(std::string());
  LocalFree(buffer);
  return text.empty() ? std::string("Unknown error") : text;
}
#endif

}  // namespace

std::string os_error_text(int code) {
#ifdef _WIN32
  return with_code(windows_message(code), code);
#else
  return with_code(std::system_category().message(code), code);
#endif
}

std::string os_error_text(const std::error_code& error) {
#ifdef _WIN32
  if (error.category() == std::system_category()) {
    return os_error_text(error.value());
  }
#endif
  return with_code(error.message(), error.value());
}

}  // namespace pellix::system
