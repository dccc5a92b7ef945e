// The per-user folders: the XDG base folders and xdg-user-dirs' downloads
// entry, read from the environment and the files of a temporary home.
#include "platform/framework/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/unit/config_home_fixture.h"

namespace pellix::framework {
namespace {

// Compares the folder functions with expected paths while the environment and home folder belong
// to the test. On top of the base fixture it saves and clears three XDG variables before each test
// and puts them back afterwards, so the developer's own settings neither change a result nor get
// lost. The tests then set variables or write a user-dirs.dirs file and ask for the folders again.
class PathsTest : public testing::ConfigHomeTest {
 protected:
  void SetUp() override {
    ConfigHomeTest::SetUp();
    for (const char* name : kBaseVariables) {
      const char* value = std::getenv(name);
      // The value is copied before unsetenv, which may invalidate the pointer from getenv. An
      // unset variable is kept as nullopt, apart from an empty one, so that TearDown can restore
      // either state.
      m_saved.emplace_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    // Counts the saved values, not the names: googletest calls TearDown even after a fatal failure
    // in SetUp, and then just the variables already saved are restored.
    for (std::size_t i = 0; i < m_saved.size(); ++i) {
      if (m_saved[i]) {
        ::setenv(kBaseVariables[i], m_saved[i]->c_str(), 1);
      } else {
        ::unsetenv(kBaseVariables[i]);
      }
    }
    // The base goes last, in reverse of SetUp.
    ConfigHomeTest::TearDown();
  }
  std::filesystem::path home() const { return root() / "home"; }
  void write_user_dirs(const std::string& text) const {
    std::filesystem::create_directories(root() / "config");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next lookup. An existing file is overwritten.
    std::ofstream(root() / "config" / "user-dirs.dirs") << text;
  }

  // m_saved holds the old values in this order, and TearDown pairs the two by index.
  static constexpr const char* kBaseVariables[] = {"XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                   "XDG_STATE_HOME"};
  std::vector<std::optional<std::string>> m_saved;
};

TEST_F(PathsTest, BaseFoldersTakeAbsoluteVariablesElseTheHomeFolder) {
  struct Case {
    UserFolder folder;
    const char* variable;
    const char* below_home;
  };
  const Case cases[] = {
      {UserFolder::kConfig, "XDG_CONFIG_HOME", ".config"},
      {UserFolder::kData, "XDG_DATA_HOME", ".local/share"},
      {UserFolder::kCache, "XDG_CACHE_HOME", ".cache"},
      {UserFolder::kState, "XDG_STATE_HOME", ".local/state"},
  };
  // Each row goes through four states of its variable. A relative or empty value counts as unset
  // and leads to the folder below home.
  for (const Case& c : cases) {
    ::setenv(c.variable, (root() / "elsewhere").c_str(), 1);
    EXPECT_EQ(user_folder(c.folder), root() / "elsewhere") << c.variable;
    ::setenv(c.variable, "relative/folder", 1);
    EXPECT_EQ(user_folder(c.folder), home() / c.below_home) << c.variable << " relative";
    ::setenv(c.variable, "", 1);
    EXPECT_EQ(user_folder(c.folder), home() / c.below_home) << c.variable << " empty";
    ::unsetenv(c.variable);
    EXPECT_EQ(user_folder(c.folder), home() / c.below_home) << c.variable << " unset";
  }
  // The loop left XDG_CONFIG_HOME unset, so this compares the two functions on the home default.
  EXPECT_EQ(roaming_data_dir(), user_folder(UserFolder::kConfig));
}

TEST_F(PathsTest, TheDownloadFolderIsXdgUserDirsEntryElseDownloadsAtHome) {
  struct Case {
    const char* name;
    std::optional<std::string> user_dirs;  // nullopt: no file
    std::filesystem::path expected;
  };
  const std::filesystem::path h = home();
  // "$HOME" at the start of a quoted value is replaced by the home folder, and a trailing slash is
  // dropped. A value that comes out as home itself falls back to Downloads, as do relative and
  // unquoted ones.
  const Case cases[] = {
      {"no file", std::nullopt, h / "Downloads"},
      {"below home", "XDG_DOWNLOAD_DIR=\"$HOME/Files/Incoming\"\n", h / "Files/Incoming"},
      {"absolute, trailing slash", "XDG_DOWNLOAD_DIR=\"/srv/incoming/\"\n", "/srv/incoming"},
      {"blanks around the sign", "  XDG_DOWNLOAD_DIR = \"$HOME/In\"\n", h / "In"},
      {"home itself means none", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", h / "Downloads"},
      {"home without a slash", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", h / "Downloads"},
      {"a relative value is ignored", "XDG_DOWNLOAD_DIR=\"In\"\n", h / "Downloads"},
      {"no quotes", "XDG_DOWNLOAD_DIR=$HOME/In\n", h / "Downloads"},
      {"another entry", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", h / "Downloads"},
      {"a comment", "# XDG_DOWNLOAD_DIR=\"$HOME/In\"\n", h / "Downloads"},
      {"the last line counts", "XDG_DOWNLOAD_DIR=\"$HOME/A\"\nXDG_DOWNLOAD_DIR=\"$HOME/B\"\n",
       h / "B"},
  };
  for (const Case& c : cases) {
    // Removes the previous row's file, so a row without one really runs without it. Removing a
    // missing file is not an error.
    std::filesystem::remove(root() / "config" / "user-dirs.dirs");
    if (c.user_dirs) {
      write_user_dirs(*c.user_dirs);
    }
    EXPECT_EQ(download_dir(), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace pellix::framework
