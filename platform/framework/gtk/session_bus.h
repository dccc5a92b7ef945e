// The session bus address the web processes are started with.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::framework::gtk {

// What DBUS_SESSION_BUS_ADDRESS should hold for WebKit's web process
// sandbox to start: `value` itself, only its first address, or nothing
// (unset: no bus named, and GLib falls back to the user's standard bus).
//
// The sandbox binds the folder of a "unix:path=" address into the web
// process, taking everything after "unix:path=" up to the last "/" as that
// folder (a list of addresses included). When that folder does not exist —
// a leftover address in a terminal, for a bus that has gone with its folder
// — the sandbox cannot start and WebKit ends the whole process (status 133).
// Other forms (abstract sockets, tcp, a socket missing in a folder that
// exists) only fail to connect, and are left alone.
std::optional<std::string> usable_session_bus_address(
    std::string_view value, const std::function<bool(const std::string&)>& is_folder);

// Applies usable_session_bus_address() to this process, before GTK and
// WebKit start.
void drop_unusable_session_bus();

}  // namespace pellix::framework::gtk
