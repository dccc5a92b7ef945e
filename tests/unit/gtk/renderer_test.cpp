/*
 * Checks two decisions taken from a user's variable and the entries of a device folder: whether to
 * choose the cairo renderer, and whether to paint on the CPU. Each case builds a temporary Devices
 * tree and passes its path where /dev would go, so no real device is needed.
 */
#include "platform/framework/gtk/renderer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/unit/temp_dir.h"

namespace pellix::framework::gtk {
namespace {

// A /dev stand-in holding the given entries (paths relative to it).
class Devices {
 public:
  explicit Devices(const std::vector<std::string>& entries) {
    for (const auto& entry : entries) {
      // An output stream does not create folders, so dri has to exist before dri/card0 can be
      // written.
      std::filesystem::create_directories((path() / entry).parent_path());
      std::ofstream(path() / entry).put('\0');
    }
  }
  const std::filesystem::path& path() const { return m_root.path(); }

 private:
  pellix::testing::TempDir m_root;
};

TEST(SoftwareRendererChoice, CairoOnlyWithoutAGpuAndWithoutTheUsersChoice) {
  struct Case {
    const char* name;
    const char* user_choice;
    std::vector<std::string> entries;
    std::optional<std::string> expected;
  };
  // No value means the renderer is left alone, either because a GPU entry exists or because the
  // user's variable is not empty.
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
  // The result says whether to turn CPU painting on for the user, not whether it ends up on: with
  // the variable already at 1 the answer is false.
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
