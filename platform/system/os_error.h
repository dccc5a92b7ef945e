// One text for an operating-system error, wherever it is reported.
#pragma once

#include <string>
#include <system_error>

namespace pellix::system {

// The system's message for an error number (errno on POSIX, a GetLastError
// code on Windows), then " (os error N)".
std::string os_error_text(int code);

// The same for an error the standard library reports (std::filesystem).
std::string os_error_text(const std::error_code& error);

}  // namespace pellix::system
