// Pieces of the Windows launch step that its tests check on their own.
#pragma once

#include <string>

namespace pellix::updater {

// The package path as msiexec's "/i" takes it: unchanged, or in double quotes
// when it holds a space (a temporary folder under a user name with a space),
// which msiexec would otherwise read as the end of the path.
std::string msi_path_argument(const std::string& path);

// The text for a ShellExecuteW result of 32 or less, with the system's own
// message for the codes that are Win32 error codes.
std::string windows_launch_error(long code);

}  // namespace pellix::updater
