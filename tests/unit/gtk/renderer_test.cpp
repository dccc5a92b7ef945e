#include "platform/framework/gtk/renderer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace pellix::framework::gtk {
namespace {

// A /dev stand-in holding the given entries (paths relative to it).
class Devices {
 public:
  explicit Devices(const std::vector<std::string>& entries) {
    // A folder of its own: ctest runs this file's tests as processes side
    // by side, which may start within the same millisecond.
    std::string name = (std::filesystem::temp_directory_path() / "pellix-renderer-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      throw std::filesystem::filesystem_error("mkdtemp", name,
                                              std::error_code(errno, std::generic_category()));
    }
    m_root = name;
    for (const auto& entry : entries) {
      std::filesystem::create_directories((m_root / entry).parent_path());
      std::ofstream(m_root / entry).put('\0');
    }
  }
  ~Devices() { std::filesystem::remove_all(m_root); }
  const std::filesystem::path& path() const { return m_root; }

 private:
  std::filesystem::path m_root;
};

TEST(SoftwareRendererChoice, CairoOnlyWithoutAGpuAndWithoutTheUsersChoice) {
  struct Case {
    const char* name;
    const char* user_choice;
    std::vector<std::string> entries;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"no dri folder at all", nullptr, {}, "cairo"},
      {"a card but no render node (display only)", nullptr, {"dri/card0"}, "cairo"},
      {"a render node", nullptr, {"dri/card0", "dri/renderD128"}, std::nullopt},
      {"NVIDIA without its DRM module", nullptr, {"nvidia0", "nvidiactl"}, std::nullopt},
      {"the user chose GL", "gl", {}, std::nullopt},
      {"the user chose cairo on a GPU machine", "cairo", {"dri/renderD128"}, std::nullopt},
      {"an empty variable is no choice", "", {}, "cairo"},
  };
  for (const auto& c : cases) {
    Devices devices(c.entries);
    EXPECT_EQ(software_renderer_choice(c.user_choice, devices.path()), c.expected) << c.name;
  }
}

TEST(SoftwarePainting, OnTheCpuOnlyWithoutAGpuAndWithoutTheUsersChoice) {
  struct Case {
    const char* name;
    const char* user_choice;
    std::vector<std::string> entries;
    bool expected;
  };
  const Case cases[] = {
      {"no GPU device", nullptr, {"dri/card0"}, true},
      {"a render node", nullptr, {"dri/renderD128"}, false},
      {"NVIDIA without its DRM module", nullptr, {"nvidia0"}, false},
      {"the user's own value holds: off", "0", {}, false},
      {"the user's own value holds: on, with a GPU", "1", {"dri/renderD128"}, false},
      {"an empty variable is no choice", "", {}, true},
  };
  for (const auto& c : cases) {
    Devices devices(c.entries);
    EXPECT_EQ(software_painting_wanted(c.user_choice, devices.path()), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pellix::framework::gtk
