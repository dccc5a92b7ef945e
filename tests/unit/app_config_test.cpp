// Checking the configuration text: a broken file is refused with a message
// that names the broken value (the build runs the same check).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/framework/config.h"

namespace pellix::framework {
namespace {

// Builds a fresh, complete configuration on each call, so that a test can change one value and
// leave the others valid.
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

// This baseline has to parse: otherwise a refusal in the tests below could come from something
// other than the value they change.
TEST(AppConfig, ParsesAValidFile) {
  auto parsed = parse_app_config(valid_config().dump());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(parsed->windows.at(0).min_height, 600);
}

TEST(AppConfig, RefusesBrokenValues) {
  struct Case {
    // A JSON pointer to the value being replaced; `/windows/0/width` is the width of the first
    // window.
    const char* pointer;
    nlohmann::json value;
    const char* error;
  };
  // Versions need three parts, and `01` fails for its leading zero. A minWidth of 2000 is a fine
  // number by itself and is refused only against the width of 1400.
  const Case cases[] = {
      {"/identity/version", "0.1", "invalid version `0.1`"},
      {"/identity/version", "01.1.0", "invalid version `01.1.0`"},
      {"/identity/identifier", "../evil",
       "config.identity.identifier must be a reverse domain name"},
      {"/identity/productName", 5, "config.identity.productName must be a string"},
      {"/windows/0/width", -1, "config.windows[0].width must be a positive integer"},
      {"/windows/0/minWidth", 2000, "config.windows[0] is smaller than its minimum size"},
      {"/windows/0/center", "yes", "config.windows[0].center must be true or false"},
      {"/plugins/updater", nlohmann::json::array(), "config.plugins.updater must be an object"},
  };
  for (const auto& c : cases) {
    auto config = valid_config();
    // Each case starts from its own valid copy, so exactly one value is changed when the parser
    // sees it.
    config[nlohmann::json::json_pointer(c.pointer)] = c.value;
    auto parsed = parse_app_config(config.dump());
    ASSERT_FALSE(parsed.has_value()) << c.pointer;
    EXPECT_EQ(parsed.error(), c.error) << c.pointer;
  }
  auto twice = valid_config();
  // The copied window is valid alone, which leaves the repeated label as the only reason to
  // refuse.
  twice["windows"].push_back(twice["windows"][0]);
  EXPECT_EQ(parse_app_config(twice.dump()).error(),
            "config.windows declares the label `main` twice");
  EXPECT_EQ(parse_app_config("{").error(), "the configuration is not a JSON object");
}

TEST(AppConfig, KeepsTheUpdaterSettingsForTheUpdaterToRead) {
  // The updater has its own defaults and checks; the configuration only
  // hands its object over, whatever keys it holds.
  auto config = valid_config();
  // Replaces the whole object: the endpoints are gone and an unknown key is present, yet neither
  // is an error at this stage.
  config["plugins"]["updater"] = {{"pubkey", "k"}, {"futureKey", 1}};
  auto parsed = parse_app_config(config.dump());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Compared as parsed JSON, so key order and spacing in the stored text do not matter.
  EXPECT_EQ(nlohmann::json::parse(parsed->updater.json), config["plugins"]["updater"]);
}

}  // namespace
}  // namespace pellix::framework
