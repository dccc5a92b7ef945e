// Checking the configuration text: a broken file is refused with a message
// that names the broken value (the build runs the same check).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/framework/config.h"
#include "platform/updater/updater_config.h"

namespace pellix::framework {
namespace {

nlohmann::json valid_config() {
  return nlohmann::json::parse(R"({
    "identity": {"productName": "Pellix", "version": "0.1.0", "identifier": "com.pellix.desktop",
                 "packageName": "pellix-desktop", "description": "d", "authors": ["Pellix"]},
    "frontendDist": "../www",
    "windows": [{"label": "main", "url": "index.html", "title": "Pellix", "width": 1400,
                 "height": 900, "minWidth": 900, "minHeight": 600, "center": true}],
    "plugins": {"updater": {"endpoints": ["https://downloads.pellix.example/releases/desktop/latest.json"],
                            "pubkey": "x"}}
  })");
}

TEST(AppConfig, ParsesAValidFile) {
  auto parsed = parse_app_config(valid_config().dump());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->windows.at(0).min_height, 600);
}

TEST(AppConfig, RefusesBrokenValues) {
  struct Case {
    const char* pointer;
    nlohmann::json value;
    const char* error;
  };
  const Case cases[] = {
      {"/identity/version", "0.1", "invalid version `0.1`"},
      {"/identity/version", "01.1.0", "invalid version `01.1.0`"},
      {"/identity/identifier", "../evil",
       "config.identity.identifier must be a reverse domain name"},
      {"/identity/productName", 5, "config.identity.productName must be a string"},
      {"/windows/0/width", -1, "config.windows[0].width must be a positive integer"},
      {"/windows/0/minWidth", 2000, "config.windows[0] is smaller than its minimum size"},
      {"/windows/0/center", "yes", "config.windows[0].center must be true or false"},
      {"/plugins/updater/endpoints", nlohmann::json::array(),
       "config.plugins.updater.endpoints must be a non-empty list"},
  };
  for (const auto& c : cases) {
    auto config = valid_config();
    config[nlohmann::json::json_pointer(c.pointer)] = c.value;
    auto parsed = parse_app_config(config.dump());
    ASSERT_FALSE(parsed.has_value()) << c.pointer;
    EXPECT_EQ(parsed.error(), c.error) << c.pointer;
  }
  auto twice = valid_config();
  twice["windows"].push_back(twice["windows"][0]);
  EXPECT_EQ(parse_app_config(twice.dump()).error(),
            "config.windows declares the label `main` twice");
  EXPECT_EQ(parse_app_config("{").error(), "the configuration is not a JSON object");
}

TEST(UpdaterSettings, RefusesWhatCannotBeARealChannel) {
  // A valid key: minisign's public key file, base64-encoded as configured.
  const std::string key =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMTM3ODNDRkM1MEU1MTIxMApSV1FRRXVWUS9EeDRF"
      "d0xPZnVNYVV5VUdHblZyVHdxUmJyWTN4Tm9kWW1zSWNHWjRBWWdueVFhZAo=";
  UpdaterSettings good{{"https://downloads.pellix.example/releases/desktop/latest.json"}, key};
  auto checked = updater::check_updater_settings(good);
  ASSERT_TRUE(checked.has_value()) << checked.error();
  EXPECT_EQ(checked->public_key.key_id[0], 0x10);  // key id 13783CFC50E51210, little-endian

  struct Case {
    UpdaterSettings settings;
    const char* error;
  };
  const Case cases[] = {
      {{{}, key}, "the updater has no endpoint"},
      {{{"http://downloads.pellix.example/latest.json"}, key},
       "the update endpoint `http://downloads.pellix.example/latest.json` is not an https URL"},
      {{{"https://"}, key}, "the update endpoint `https://` is not an https URL"},
      {{good.endpoints, "not base64!"},
       "the update public key is not base64: invalid base64: length is not a multiple of 4"},
      {{good.endpoints, "aGVsbG8gd29ybGQh"},
       "the update public key is not a minisign public key file"},
  };
  for (const auto& c : cases) {
    auto result = updater::check_updater_settings(c.settings);
    ASSERT_FALSE(result.has_value()) << c.error;
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace pellix::framework
