// Which folder the web processes load the bridge's extension from: the one
// beside the executable, the build tree's only for the build tree's own
// executables.
#include "platform/framework/gtk/web_extensions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/framework/gtk/bridge_script.h"
#include "tests/unit/temp_dir.h"

namespace pellix::framework::gtk {
namespace {

namespace fs = std::filesystem;

// Lays out folders that contain the extension file under a temporary root, so that the tests can
// pass paths below it to web_extensions_dir_for.
class WebExtensionsDir : public ::testing::Test {
 protected:
  fs::path with_extension(const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream(dir / std::string(kExtensionFile)) << "module";
    return dir;
  }

  pellix::testing::TempDir folder;
  // Refers into folder, so it must stay declared after it: members are initialised in declaration
  // order.
  const fs::path& root = folder.path();
};

TEST_F(WebExtensionsDir, BesideTheExecutableFirst) {
  // Both folders hold the extension, so the result shows which one wins. The relative folder
  // starts from usr/bin, and ../lib then leads to usr/lib; paths compare by their text, so the
  // result must come back normalised.
  const fs::path installed = with_extension(root / "usr/lib/pellix-desktop/web-extensions");
  const fs::path build_dir = with_extension(root / "build/web-extensions");
  auto dir =
      web_extensions_dir_for(root / "usr/bin/pellix-desktop",
                             "../lib/pellix-desktop/web-extensions", root / "build", build_dir);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, installed);
}

TEST_F(WebExtensionsDir, TheBuildTreeOnlyForItsOwnExecutables) {
  const fs::path build_dir = with_extension(root / "build/platform/web-extensions");
  struct Case {
    fs::path executable;
    bool found;
  };
  // build2 shares its first letters with build but is another folder, and build/../usr/bin leaves
  // the build tree once normalised. A plain text prefix test would accept both.
  const Case cases[] = {
      {root / "build/src/pellix-desktop", true},
      {root / "build/tests/e2e/pellix-desktop-update-fixture", true},
      {root / "build2/src/pellix-desktop", false},
      {root / "usr/bin/pellix-desktop", false},
      {root / "build/../usr/bin/pellix-desktop", false},
  };
  for (const auto& c : cases) {
    auto dir = web_extensions_dir_for(c.executable, "../lib/pellix-desktop/web-extensions",
                                      root / "build", build_dir);
    EXPECT_EQ(dir.has_value(), c.found) << c.executable;
    if (dir) {
      EXPECT_EQ(*dir, build_dir);
    } else {
      // The error names the folder beside the executable, with the .. steps resolved, and not the
      // build tree's folder.
      EXPECT_EQ(dir.error(),
                "the web process extension libpellix-bridge.so is missing from " +
                    (c.executable.parent_path() / "../lib/pellix-desktop/web-extensions")
                        .lexically_normal()
                        .string());
    }
  }
}

}  // namespace
}  // namespace pellix::framework::gtk
