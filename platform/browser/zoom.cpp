/*
 * Finds the neighbouring zoom step by scanning a fixed ascending table, and works out the origin
 * whose pages share a zoom. No state is kept.
 */
#include "platform/browser/zoom.h"

#include <array>
#include <cmath>

#include "platform/url/url.h"

namespace pellix::browser {
namespace {

constexpr std::array kSteps = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
// Levels read back from WebKit or a file are not bit-exact steps.
constexpr double kTolerance = 0.001;

}  // namespace

std::span<const double> zoom_steps() {
  return kSteps;
}

double zoom_in(double current) {
  // 0.6695 stands for the step 0.67, so the result is 0.8; without the tolerance it would be 0.67
  // and the zoom would seem stuck.
  for (double step : kSteps) {
    if (step > current + kTolerance) {
      return step;
    }
  }
  return kSteps.back();
}

double zoom_out(double current) {
  // Scanned from the top, so the first smaller step is the nearest.
  for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it) {
    if (*it < current - kTolerance) {
      return *it;
    }
  }
  return kSteps.front();
}

bool is_valid_zoom(double level) {
  return std::isfinite(level) && level >= kMinimumZoom - kTolerance &&
         level <= kMaximumZoom + kTolerance;
}

std::optional<std::string> zoom_origin(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    return std::nullopt;
  }
  return parsed->origin();
}

}  // namespace pellix::browser
