// The application configuration: identity, the windows declared for start-up
// and the updater settings. Written as data in config/, embedded at build
// time and parsed once at start.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::framework {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

struct Identity {
  std::string product_name;
  std::string version;
  SemanticVersion parsed_version;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::vector<std::string> authors;
};

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;  // relative: a packaged page; absolute: any address
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool center = false;
  bool resizable = true;
  bool zoom_hotkeys = false;
  bool javascript = true;
};

// The updater's own settings object, kept as JSON text: the updater reads
// and checks it itself when it is initialised, with its own defaults.
struct UpdaterSettings {
  std::string json;
};

struct AppConfig {
  Identity identity;
  std::vector<WindowConfig> windows;
  UpdaterSettings updater;
  std::string frontend_dist;  // where the packaged pages came from, relative to config/
};

// Parses and checks the configuration text. The build runs the same check on
// the embedded file, so a start never sees a malformed one.
std::expected<AppConfig, std::string> parse_app_config(std::string_view json_text);

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text);

}  // namespace pellix::framework
