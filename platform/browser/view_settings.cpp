/*
 * Turns the text of view.json into a ViewSettings and back, and loads and saves it in the
 * configuration folder. Loading hands the file's text to the parser, which judges entries one by
 * one, so a bad zoom or window doesn't cost the rest. Saving makes the folder first, then replaces
 * the file. set_zoom changes only the caller's ViewSettings; nothing reaches the disk until
 * save_view_settings is called with it.
 */
#include "platform/browser/view_settings.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/browser/zoom.h"
#include "platform/framework/paths.h"
#include "platform/system/files.h"
#include "platform/system/os_error.h"
#include "platform/text/utf8.h"

namespace pellix::browser {
namespace {

using Json = nlohmann::json;

constexpr std::size_t kMaxFileBytes = 256 * 1024;
// A page area no monitor has; anything larger is a damaged entry.
constexpr int kMaxWindowSide = 100000;
constexpr std::size_t kMaxOriginBytes = 2048;

std::optional<int> window_side(const Json& value) {
  // JSON reads 800.0 as a float, so it is refused just like 800.5.
  if (!value.is_number_integer()) {
    return std::nullopt;
  }
  // Held in 64 bits so that the range is checked before narrowing: 4294967297 cast to int first
  // would pass as 1.
  const auto side = value.get<std::int64_t>();
  if (side <= 0 || side > kMaxWindowSide) {
    return std::nullopt;
  }
  return static_cast<int>(side);
}

}  // namespace

ViewSettings parse_view_settings(std::string_view text) {
  ViewSettings settings;
  if (!text::is_valid_utf8(text)) {
    return settings;
  }
  // With exceptions off, broken JSON yields a discarded value, which is not an object either.
  Json root = Json::parse(text, nullptr, false);
  if (!root.is_object()) {
    return settings;
  }
  if (auto zoom = root.find("zoom"); zoom != root.end() && zoom->is_object()) {
    for (const auto& [origin, level] : zoom->items()) {
      // Counts accepted entries only, so bad ones don't use up places.
      if (settings.zoom.size() >= kMaxZoomOrigins) {
        break;
      }
      // The type is tested first because get<double> throws on a string or null. The key must
      // equal its own origin; where zoom_origin gives nothing, the comparison fails too.
      if (!level.is_number() || !is_valid_zoom(level.get<double>()) ||
          origin.size() > kMaxOriginBytes || zoom_origin(origin) != origin) {
        continue;
      }
      settings.zoom.emplace(origin, level.get<double>());
    }
  }
  if (auto windows = root.find("windows"); windows != root.end() && windows->is_object()) {
    for (const auto& [label, entry] : windows->items()) {
      if (!entry.is_object()) {
        continue;
      }
      // A missing member becomes null, which window_side refuses: a window is kept with both sides
      // or not at all.
      auto width = window_side(entry.value("width", Json()));
      auto height = window_side(entry.value("height", Json()));
      if (!width || !height) {
        continue;
      }
      // Fetched as Json because asking for a bool would throw on another type; anything but true
      // means not maximized.
      const Json maximized = entry.value("maximized", Json(false));
      settings.windows[label] = SavedWindow{
          .width = *width,
          .height = *height,
          .maximized = maximized.is_boolean() && maximized.get<bool>(),
      };
    }
  }
  return settings;
}

std::string serialize_view_settings(const ViewSettings& settings) {
  Json root = Json::object();
  Json zoom = Json::object();
  for (const auto& [origin, level] : settings.zoom) {
    // Two decimals are all the steps have; it keeps the file readable.
    zoom[origin] = std::round(level * 100.0) / 100.0;
  }
  root["zoom"] = std::move(zoom);
  Json windows = Json::object();
  for (const auto& [label, window] : settings.windows) {
    windows[label] = {
        {"width", window.width},
        {"height", window.height},
        {"maximized", window.maximized},
    };
  }
  root["windows"] = std::move(windows);
  // Bytes that are not UTF-8 in a label become the replacement character; the default handler
  // would throw.
  return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

ViewSettings load_view_settings(std::string_view identifier) {
  auto folder = framework::app_config_dir(identifier);
  if (!folder) {
    return {};
  }
  auto text = system::read_regular_file(*folder / kViewSettingsFile, kMaxFileBytes);
  if (!text) {
    return {};
  }
  return parse_view_settings(*text);
}

std::expected<void, std::string> save_view_settings(std::string_view identifier,
                                                    const ViewSettings& settings) {
  auto folder = framework::app_config_dir(identifier);
  if (!folder) {
    return std::unexpected(folder.error());
  }
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) {
    return std::unexpected(system::os_error_text(ec));
  }
  return system::replace_file(*folder / kViewSettingsFile, serialize_view_settings(settings));
}

void set_zoom(ViewSettings& settings, const std::string& origin, double level) {
  // 1.0005 counts as the default. An infinite or NaN level ends here too, so an invalid change
  // also forgets the origin's old zoom.
  if (std::abs(level - kDefaultZoom) < 0.001 || !is_valid_zoom(level)) {
    settings.zoom.erase(origin);
    return;
  }
  // Changing an origin already stored needs no room, so nothing is dropped for it.
  if (!settings.zoom.contains(origin) && settings.zoom.size() >= kMaxZoomOrigins) {
    // Full: the newcomer takes the place of one remembered origin.
    settings.zoom.erase(settings.zoom.begin());
  }
  settings.zoom[origin] = level;
}

}  // namespace pellix::browser
