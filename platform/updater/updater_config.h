// The updater's settings as the configuration gives them, checked when the
// updater is initialised.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/framework/framework.h"

namespace pellix::updater {

// A minisign Ed25519 public key.
struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text);

// The configured form: standard Base64 of the two-line public-key file
// ("untrusted comment: ..." and the key line, each ending in a line feed).
std::expected<PublicKey, std::string> parse_public_key(std::string_view configured);

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  PublicKey public_key;
};

std::expected<UpdaterConfig, std::string> check_updater_settings(
    const framework::UpdaterSettings& settings);

// The application updater as a framework plugin: created with no options of
// its own, it reads and checks its settings from the context when the
// application is built.
std::unique_ptr<framework::Plugin> make_updater_plugin();

}  // namespace pellix::updater
