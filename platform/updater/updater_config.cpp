/*
 * Turns the updater's JSON settings into a checked UpdaterConfig, stopping at the first error.
 * String lists and the install mode go through the two helpers here, the rest through the json
 * helpers. Endpoints are read first but checked last, since whether a scheme other than https
 * passes depends on a flag read in between. No partly filled config is returned.
 */
#include "platform/updater/updater_config.h"

#include "platform/updater/json_read.h"
#include "platform/url/url.h"

namespace pellix::updater {
namespace {

using json::Json;

std::expected<std::vector<std::string>, std::string> read_strings(const Json& object,
                                                                  std::string_view key) {
  std::vector<std::string> out;
  auto it = object.find(key);
  if (it == object.end()) {
    // A missing key gives an empty list, but an explicit null is not an array and fails below.
    return out;
  }
  if (!it->is_array()) {
    return std::unexpected(json::invalid_type(*it, "a sequence"));
  }
  for (const Json& item : *it) {
    if (!item.is_string()) {
      return std::unexpected(json::invalid_type(item, "a string"));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Names match exactly, case included: "Quiet" is an error, and a missing key falls back to
// passive.
std::expected<InstallMode, std::string> read_install_mode(const Json& windows) {
  auto it = windows.find("installMode");
  if (it == windows.end()) {
    return InstallMode::kPassive;
  }
  if (!it->is_string()) {
    return std::unexpected(json::invalid_type(*it, "a string"));
  }
  const std::string mode = it->get<std::string>();
  if (mode == "basicUi") {
    return InstallMode::kBasicUi;
  }
  if (mode == "quiet") {
    return InstallMode::kQuiet;
  }
  if (mode == "passive") {
    return InstallMode::kPassive;
  }
  return std::unexpected("unknown variant `" + mode +
                         "`, expected one of `basicUi`, `quiet`, `passive`");
}

}  // namespace

std::expected<UpdaterConfig, std::string> read_updater_config(std::string_view json_text) {
  // With exceptions off, bad JSON comes back as a discarded value, so errors stay in
  // std::expected.
  Json root = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded()) {
    return std::unexpected("the updater settings are not JSON");
  }
  if (!root.is_object()) {
    return std::unexpected(json::invalid_type(root, "struct Config"));
  }
  UpdaterConfig config;
  auto endpoints = read_strings(root, "endpoints");
  if (!endpoints) {
    return std::unexpected(endpoints.error());
  }
  auto pubkey = json::required_string(root, "pubkey");
  if (!pubkey) {
    return std::unexpected(pubkey.error());
  }
  config.pubkey = std::move(*pubkey);
  // Pairs a key with the field it fills. The pointers go into the local config, which must stay in
  // place until the loop ends.
  struct Flag {
    std::string_view key;
    bool* target;
  };
  const Flag flags[] = {
      {"dangerousInsecureTransportProtocol", &config.dangerous_insecure_transport_protocol},
      {"dangerousAcceptInvalidCerts", &config.dangerous_accept_invalid_certs},
      {"dangerousAcceptInvalidHostnames", &config.dangerous_accept_invalid_hostnames},
      {"requireSignedVersion", &config.require_signed_version},
      {"allowDowngrades", &config.allow_downgrades},
  };
  for (const Flag& flag : flags) {
    auto value = json::boolean_or(root, flag.key, false);
    if (!value) {
      return std::unexpected(value.error());
    }
    *flag.target = *value;
  }
  if (const Json* windows = json::member(root, "windows")) {
    // find on a value that is not an object just finds nothing, so without this check a wrong type
    // would pass as default settings.
    if (!windows->is_object()) {
      return std::unexpected(json::invalid_type(*windows, "struct WindowsConfig"));
    }
    auto args = read_strings(*windows, "installerArgs");
    if (!args) {
      return std::unexpected(args.error());
    }
    config.windows.installer_args = std::move(*args);
    auto mode = read_install_mode(*windows);
    if (!mode) {
      return std::unexpected(mode.error());
    }
    config.windows.install_mode = *mode;
  }
  // Endpoints are URLs; a text that does not parse is refused here rather
  // than on every check. Releases come over TLS unless the insecure option
  // says otherwise.
  for (const std::string& endpoint : *endpoints) {
    auto parsed = url::parse(endpoint);
    if (!parsed) {
      return std::unexpected(std::string(url::to_string(parsed.error())));
    }
    if (parsed->scheme() != "https" && !config.dangerous_insecure_transport_protocol) {
      return std::unexpected(std::string(kInsecureEndpointText));
    }
  }
  // The texts are stored as configured; Updater::check parses them again before each request. An
  // empty list is accepted.
  config.endpoints = std::move(*endpoints);
  return config;
}

}  // namespace pellix::updater
