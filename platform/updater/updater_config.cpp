#include "platform/updater/updater_config.h"

#include <algorithm>

#include "platform/url/url.h"

namespace pellix::updater {
namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') {
    return c - 'A';
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 26;
  }
  if (c >= '0' && c <= '9') {
    return c - '0' + 52;
  }
  if (c == '+') {
    return 62;
  }
  if (c == '/') {
    return 63;
  }
  return -1;
}

class UpdaterPlugin final : public framework::Plugin {
 public:
  std::string_view name() const override { return "updater"; }
  std::expected<void, std::string> initialize(const framework::AppContext& context) override {
    auto config = check_updater_settings(context.config.updater);
    if (!config) {
      return std::unexpected(config.error());
    }
    m_config = std::move(*config);
    return {};
  }

 private:
  UpdaterConfig m_config;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) {
    return std::unexpected("invalid base64: length is not a multiple of 4");
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int values[4];
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        values[j] = 0;
        ++padding;
        continue;
      }
      if (padding > 0 || (values[j] = base64_value(c)) < 0) {
        return std::unexpected("invalid base64 character");
      }
    }
    const std::uint32_t group =
        (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) {
      out.push_back(static_cast<std::uint8_t>(group >> 8));
    }
    if (padding < 1) {
      out.push_back(static_cast<std::uint8_t>(group));
    }
  }
  return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view configured) {
  auto file = base64_decode(configured);
  if (!file) {
    return std::unexpected("the update public key is not base64: " + file.error());
  }
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  auto first_end = text.find('\n');
  if (first_end == std::string_view::npos || !text.starts_with("untrusted comment:")) {
    return std::unexpected("the update public key is not a minisign public key file");
  }
  std::string_view key_line = text.substr(first_end + 1);
  if (key_line.ends_with('\n')) {
    key_line.remove_suffix(1);
  }
  if (key_line.ends_with('\r')) {
    key_line.remove_suffix(1);
  }
  auto key = base64_decode(key_line);
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') {
    return std::unexpected("the update public key is not an Ed25519 minisign key");
  }
  PublicKey out;
  std::copy_n(key->begin() + 2, 8, out.key_id.begin());
  std::copy_n(key->begin() + 10, 32, out.key.begin());
  return out;
}

std::expected<UpdaterConfig, std::string> check_updater_settings(
    const framework::UpdaterSettings& settings) {
  UpdaterConfig config;
  if (settings.endpoints.empty()) {
    return std::unexpected("the updater has no endpoint");
  }
  for (const auto& endpoint : settings.endpoints) {
    auto parsed = url::parse(endpoint);
    // Releases only come over TLS; there is no insecure-transport setting.
    if (!parsed || parsed->scheme() != "https" || !parsed->has_host()) {
      return std::unexpected("the update endpoint `" + endpoint + "` is not an https URL");
    }
    config.endpoints.push_back(parsed->href());
  }
  auto key = parse_public_key(settings.pubkey);
  if (!key) {
    return std::unexpected(key.error());
  }
  config.public_key = *key;
  return config;
}

std::unique_ptr<framework::Plugin> make_updater_plugin() {
  return std::make_unique<UpdaterPlugin>();
}

}  // namespace pellix::updater
