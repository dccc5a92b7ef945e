#include "platform/framework/gtk/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>

namespace pellix::framework::gtk {
namespace {

constexpr std::string_view kUnixPath = "unix:path=";

// The folder the sandbox takes from a "unix:path=" value, or nothing for a
// value of another form.
std::optional<std::string> bound_folder(std::string_view value) {
  if (!value.starts_with(kUnixPath)) {
    return std::nullopt;
  }
  std::string_view path = value.substr(kUnixPath.size());
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return std::string(".");
  }
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

}  // namespace

std::optional<std::string> usable_session_bus_address(
    std::string_view value, const std::function<bool(const std::string&)>& is_folder) {
  auto folder = bound_folder(value);
  if (!folder || is_folder(*folder)) {
    return std::string(value);
  }
  // A list whose first address is usable: the bus stays, without the rest
  // that the sandbox would have read as part of the path.
  std::string_view first = value.substr(0, value.find(';'));
  if (first.size() < value.size()) {
    if (auto first_folder = bound_folder(first); first_folder && is_folder(*first_folder)) {
      return std::string(first);
    }
  }
  return std::nullopt;
}

void drop_unusable_session_bus() {
  const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (value == nullptr) {
    return;
  }
  auto usable = usable_session_bus_address(value, [](const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  });
  if (!usable) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  } else if (*usable != value) {
    setenv("DBUS_SESSION_BUS_ADDRESS", usable->c_str(), 1);
  }
}

}  // namespace pellix::framework::gtk
