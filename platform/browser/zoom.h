// Page zoom: the steps the keys and the wheel move through, and which pages
// share a zoom (those of one server origin).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pellix::browser {

inline constexpr double kDefaultZoom = 1.0;
inline constexpr double kMinimumZoom = 0.3;
inline constexpr double kMaximumZoom = 3.0;

// 30 % to 300 %, as browsers step.
std::span<const double> zoom_steps();

// The next step above or below `current`; a level between steps goes to the
// nearest step in that direction. The ends stay where they are.
double zoom_in(double current);
double zoom_out(double current);

// Whether a stored level may be applied: finite and within the steps' range.
bool is_valid_zoom(double level);

// The origin whose pages share a zoom ("https://erp.example:8443"), for
// http and https pages only: the shell's own pages and anything else keep
// the default size.
std::optional<std::string> zoom_origin(std::string_view url);

}  // namespace pellix::browser
