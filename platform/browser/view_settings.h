// What the shell remembers of how the user left its windows: the zoom of
// each server origin and the size of the windows the configuration declares.
// Kept in "view.json" in the shell's configuration folder, beside
// server.json, and replaced atomically. A damaged or unreadable file counts
// as nothing remembered; so does any value out of range.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/framework/window_geometry.h"

namespace pellix::browser {

using framework::SavedWindow;

struct ViewSettings {
  std::map<std::string, double, std::less<>> zoom;          // by origin; absent: default
  std::map<std::string, SavedWindow, std::less<>> windows;  // by window label
};

inline constexpr std::string_view kViewSettingsFile = "view.json";
// More origins than anyone visits; a file that grows past this keeps the
// newest changes only as far as the oldest ones are dropped.
inline constexpr std::size_t kMaxZoomOrigins = 1000;

// The parsed text: entries that are malformed or out of range are left out;
// text that is not a JSON object gives empty settings.
ViewSettings parse_view_settings(std::string_view text);
std::string serialize_view_settings(const ViewSettings& settings);

// The file in the configuration folder of the application `identifier`.
ViewSettings load_view_settings(std::string_view identifier);
std::expected<void, std::string> save_view_settings(std::string_view identifier,
                                                    const ViewSettings& settings);

// A zoom change: the default removes the origin's entry.
void set_zoom(ViewSettings& settings, const std::string& origin, double level);

}  // namespace pellix::browser
