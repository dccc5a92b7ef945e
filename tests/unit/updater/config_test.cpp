// Reading the updater settings at registration: defaults, unknown keys, the
// required key and the transport rule.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/updater/base64.h"
#include "platform/updater/updater_config.h"
#include "src/commands/update_plugin.h"

namespace pellix::updater {
namespace {

using nlohmann::json;

// Feeds JSON text to read_updater_config and compares either the settings it returns or the exact
// error text. The updater plugin is then initialized with the same kind of text, to show that a
// refusal reaches the application build unchanged. The last test covers the Base64 decoder on its
// own. This address satisfies the transport rule, so a case that uses it fails for the reason it
// is about and not for its endpoint.
const char* const kEndpoint = "https://downloads.pellix.example/releases/desktop/latest.json";

TEST(UpdaterConfig, DefaultsForEveryKeyButThePublicKey) {
  // The key "k" is accepted as it stands: reading the settings requires a string but does not
  // check that it is a usable public key.
  auto config = read_updater_config(R"({"pubkey": "k", "someday": {"x": 1}})");
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_TRUE(config->endpoints.empty());
  EXPECT_EQ(config->pubkey, "k");
  EXPECT_FALSE(config->has_dangerous_option());
  EXPECT_FALSE(config->require_signed_version);
  EXPECT_FALSE(config->allow_downgrades);
  EXPECT_TRUE(config->windows.installer_args.empty());
  EXPECT_EQ(config->windows.install_mode, InstallMode::kPassive);
}

TEST(UpdaterConfig, ReadsEveryKey) {
  // The switches are set to the opposite of their defaults, so a key that is not read shows up.
  // The plain http endpoint passes because dangerousInsecureTransportProtocol is on; the table of
  // refusals below has http endpoints without it.
  auto config = read_updater_config(json{
      {"endpoints", {kEndpoint, "http://127.0.0.1:8080/latest.json"}},
      {"pubkey", "k"},
      {"dangerousInsecureTransportProtocol", true},
      {"dangerousAcceptInvalidCerts", true},
      {"dangerousAcceptInvalidHostnames", true},
      {"requireSignedVersion", true},
      {"allowDowngrades", true},
      {"windows", {{"installerArgs", {"/D=C:\\x", "-v"}}, {"installMode", "quiet"}}},
  }
                                        .dump());
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->endpoints.size(), 2u);
  EXPECT_EQ(config->endpoints[1], "http://127.0.0.1:8080/latest.json");
  EXPECT_TRUE(config->dangerous_insecure_transport_protocol);
  EXPECT_TRUE(config->dangerous_accept_invalid_certs);
  EXPECT_TRUE(config->dangerous_accept_invalid_hostnames);
  EXPECT_TRUE(config->require_signed_version);
  EXPECT_TRUE(config->allow_downgrades);
  // The argument holds a single backslash; dump() escapes it and the reader has to undo that.
  EXPECT_EQ(config->windows.installer_args, (std::vector<std::string>{"/D=C:\\x", "-v"}));
  EXPECT_EQ(config->windows.install_mode, InstallMode::kQuiet);

  for (auto [text, mode] :
       {std::pair{"basicUi", InstallMode::kBasicUi}, std::pair{"passive", InstallMode::kPassive}}) {
    auto other =
        read_updater_config(json{{"pubkey", "k"}, {"windows", {{"installMode", text}}}}.dump());
    ASSERT_TRUE(other.has_value()) << other.error();
    EXPECT_EQ(other->windows.install_mode, mode);
  }
  // An explicit null for the section is accepted and not reported as a wrong type.
  auto null_windows = read_updater_config(R"({"pubkey": "k", "windows": null})");
  ASSERT_TRUE(null_windows.has_value()) << null_windows.error();
}

TEST(UpdaterConfig, RefusesWithTheReaderTexts) {
  struct Case {
    json settings;
    std::string error;
  };
  // Apart from the first two rows, the public key is valid, so the error comes from the setting
  // under test. "not a url" fails as an address before its scheme can matter. The second https/ftp
  // row puts the bad endpoint last, and the final row shows that accepting invalid certificates
  // does not also permit plain http.
  const Case cases[] = {
      {{{"endpoints", {kEndpoint}}}, "missing field `pubkey`"},
      {{{"pubkey", 5}}, "invalid type: integer `5`, expected a string"},
      {{{"pubkey", "k"}, {"endpoints", kEndpoint}},
       "invalid type: string \"" + std::string(kEndpoint) + "\", expected a sequence"},
      {{{"pubkey", "k"}, {"allowDowngrades", "yes"}},
       "invalid type: string \"yes\", expected a boolean"},
      {{{"pubkey", "k"}, {"windows", {{"installMode", "silent"}}}},
       "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
      {{{"pubkey", "k"}, {"endpoints", {"not a url"}}}, "relative URL without a base"},
      // The transport rule, for every endpoint, not only the first.
      {{{"pubkey", "k"}, {"endpoints", {"http://downloads.pellix.example/latest.json"}}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {{{"pubkey", "k"}, {"endpoints", {kEndpoint, "ftp://downloads.pellix.example/x"}}},
       "The configured updater endpoint must use a secure protocol like `https`."},
      {{{"pubkey", "k"},
        {"endpoints", {"http://downloads.pellix.example/latest.json"}},
        {"dangerousAcceptInvalidCerts", true}},
       "The configured updater endpoint must use a secure protocol like `https`."},
  };
  for (const auto& c : cases) {
    auto config = read_updater_config(c.settings.dump());
    ASSERT_FALSE(config.has_value()) << c.settings.dump();
    EXPECT_EQ(config.error(), c.error) << c.settings.dump();
  }
}

TEST(UpdaterConfig, AFailingSettingFailsTheApplicationBuild) {
  framework::AppContext context;
  context.config.updater.json = R"({"endpoints": ["http://x.example/"], "pubkey": "k"})";
  auto plugin = make_updater_plugin();
  EXPECT_EQ(plugin->name(), "updater");
  // The error is the reader's own text, passed on without a prefix.
  auto result = plugin->initialize(context);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kInsecureEndpointText);

  // The same plugin object is used again: it reads the context at the time of the call, and an
  // earlier refusal does not stick.
  context.config.updater.json = json{{"endpoints", {kEndpoint}}, {"pubkey", "k"}}.dump();
  EXPECT_TRUE(plugin->initialize(context).has_value());
}

TEST(Base64, DecodesStandardBase64Only) {
  struct Case {
    std::string text;
    std::optional<std::string> decoded;
  };
  // Four characters give three bytes, less one for each padding sign: "aGVsbG8h" gives 6,
  // "aGVsbG8=" 5 and "aGVsbA==" 4. Empty text is valid and decodes to nothing, which is different
  // from the nullopt that marks a refusal.
  const Case cases[] = {
      {"", ""},
      {"aGVsbG8=", "hello"},
      {"aGVsbG8h", "hello!"},
      {"aGVsbA==", "hell"},
      {"aGVsbG8", std::nullopt},     // padding missing
      {"aGVs bG8=", std::nullopt},   // white space is not part of it
      {"aGVsbG8-", std::nullopt},    // the URL-safe alphabet is not
      {"aGVsbG8=\n", std::nullopt},  // nor a trailing line feed
  };
  for (const auto& c : cases) {
    auto decoded = base64_decode(c.text);
    if (!c.decoded) {
      EXPECT_FALSE(decoded.has_value()) << c.text;
      // Skips the checks below, which would read a value that a refused text does not have.
      continue;
    }
    ASSERT_TRUE(decoded.has_value()) << c.text << ": " << decoded.error();
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.decoded);
  }
  // Offsets count from zero: a, G, V and s take 0 to 3, so the asterisk is at 4. The text is also
  // nine characters long, but the bad byte is what gets reported.
  EXPECT_EQ(base64_decode("aGVs*bG8=").error(),
            "Invalid Base64 input: unexpected byte at offset 4");
}

}  // namespace
}  // namespace pellix::updater
