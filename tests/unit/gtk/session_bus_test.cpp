#include "platform/framework/gtk/session_bus.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace pellix::framework::gtk {
namespace {

TEST(UsableSessionBusAddress, DropsOnlyAddressesWhoseFolderTheSandboxCannotBind) {
  const std::set<std::string> folders = {"/run/user/1000", "/tmp", "/"};
  const auto is_folder = [&](const std::string& path) { return folders.contains(path); };
  struct Case {
    const char* value;
    std::optional<std::string> usable;
  };
  const Case cases[] = {
      {"unix:path=/run/user/1000/bus", "unix:path=/run/user/1000/bus"},
      {"unix:path=/run/user/1000/bus,guid=0123abcd", "unix:path=/run/user/1000/bus,guid=0123abcd"},
      {"unix:path=/bus", "unix:path=/bus"},
      // A leftover address whose folder has gone.
      {"unix:path=/some/missing/folder/bus", std::nullopt},
      // A list: the sandbox reads the rest as part of the first path.
      {"unix:path=/run/user/1000/bus;unix:path=/tmp/other", "unix:path=/run/user/1000/bus"},
      {"unix:path=/gone/bus;unix:path=/tmp/other", std::nullopt},
      // Forms that only fail to connect.
      {"unix:abstract=/tmp/dbus-gone", "unix:abstract=/tmp/dbus-gone"},
      {"tcp:host=127.0.0.1,port=1", "tcp:host=127.0.0.1,port=1"},
      {"garbage", "garbage"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(usable_session_bus_address(c.value, is_folder), c.usable) << c.value;
  }
}

}  // namespace
}  // namespace pellix::framework::gtk
