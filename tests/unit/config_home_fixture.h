// A fixture that gives each test its own empty per-user configuration folder:
// HOME and XDG_CONFIG_HOME point into a fresh temporary folder and
// PELLIX_SERVER_URL is unset. The previous environment comes back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/context.h"

namespace pellix::testing {

class ConfigHomeTest : public ::testing::Test {
 protected:
  // The application identifier these tests give the store, and a context
  // that carries it for code that takes it from the application.
  static constexpr std::string_view kIdentifier = "com.pellix.desktop";
  static framework::AppContext app_context() {
    framework::AppContext context;
    context.config.identity.identifier = std::string(kIdentifier);
    return context;
  }

  void SetUp() override {
    for (const char* name : kVariables) {
      const char* value = std::getenv(name);
      m_saved.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "pellix-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root / "home");
    ::setenv("HOME", (m_root / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    ::unsetenv("PELLIX_SERVER_URL");
  }

  void TearDown() override {
    for (std::size_t i = 0; i < m_saved.size(); ++i) {
      if (m_saved[i]) {
        ::setenv(kVariables[i], m_saved[i]->c_str(), 1);
      } else {
        ::unsetenv(kVariables[i]);
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  const std::filesystem::path& root() const { return m_root; }
  std::filesystem::path config_folder() const { return m_root / "config" / kIdentifier; }
  std::filesystem::path config_file() const { return config_folder() / "server.json"; }

  static void set_server_url_variable(const std::string& value) {
    ::setenv("PELLIX_SERVER_URL", value.c_str(), 1);
  }

  void write_config(std::string_view bytes) const {
    std::filesystem::create_directories(config_folder());
    std::ofstream out(config_file(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // The file's bytes, or nothing when it cannot be read.
  std::optional<std::string> read_config() const {
    std::ifstream in(config_file(), std::ios::binary);
    if (!in) {
      return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Names in the settings folder, to see that no temporary file stays behind.
  std::set<std::string> folder_entries() const {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(config_folder(), ec)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

 private:
  static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "PELLIX_SERVER_URL"};
  std::vector<std::optional<std::string>> m_saved;
  std::filesystem::path m_root;
};

}  // namespace pellix::testing
