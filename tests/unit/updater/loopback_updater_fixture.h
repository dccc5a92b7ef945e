// A fixture for tests of the updater against the real HTTPS fixture on
// 127.0.0.1: a fresh minisign key, a throw-away folder for what the updater
// writes, settings that trust the test's own certificate, and a manifest for
// a release of this platform. Tests skip where minisign is not installed.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/updater/updater.h"
#include "tests/unit/updater/fixtures.h"

namespace pellix::updater::testing {

inline Version v(std::string_view text) {
  return parse_version(text).value();
}

class LoopbackUpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_minisign()) {
      GTEST_SKIP() << "minisign is not installed";
    }
    key.emplace();
  }

  UpdaterConfig config_for(std::vector<std::string> endpoints) const {
    UpdaterConfig config;
    config.endpoints = std::move(endpoints);
    config.pubkey = key->pubkey();
    config.dangerous_accept_invalid_certs = true;  // the test's own certificate
    return config;
  }

  // An updater of "Pellix" `running` on Linux x86_64 from a Debian package,
  // preparing its installers below `temp`.
  Updater updater(UpdaterConfig config, std::string_view running = "0.1.0") const {
    return Updater(std::move(config),
                   UpdaterState{"Pellix", v(running), BuildPlatform{"linux", "x86_64", "deb"},
                                TargetOs::kGnuLinux, temp.path()});
  }

  static std::string manifest(std::string_view version = "0.2.0",
                              const std::string& url = "https://x.example/p.deb",
                              const std::string& signature = "c2ln") {
    return nlohmann::json{
        {"version", version},
        {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
        .dump();
  }

  std::optional<MinisignKey> key;
  TempDir temp;
};

}  // namespace pellix::updater::testing
