// The per-user folders the web processes need before they can start.
#pragma once

#include <expected>
#include <string>

namespace pellix::framework::gtk {

// Checks that the user's configuration, data and cache folders (paths.h)
// are folders or can become ones. WebKit's web process sandbox mounts paths
// below each of them; when one is a regular file or a device (/dev/null), the
// sandbox cannot start and WebKit ends the process from inside its own code,
// so the shell checks first and fails the ordinary way.
std::expected<void, std::string> check_user_folders();

}  // namespace pellix::framework::gtk
