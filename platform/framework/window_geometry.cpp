/*
 * Works out the size and place of windows by plain integer arithmetic. Both size planners first
 * choose a size, then squeeze it into the work area less the chrome, and skip that limit when the
 * area is unknown.
 */
#include "platform/framework/window_geometry.h"

#include <algorithm>

namespace pellix::framework {
namespace {

bool known(Size area) {
  return area.width > 0 && area.height > 0;
}

// The largest page area the work area holds below the chrome.
Size page_limit(int chrome, Size work_area) {
  return {std::max(1, work_area.width), std::max(1, work_area.height - chrome)};
}

// Lowering the minimum to the limit keeps the lower bound from passing the upper one, which
// std::clamp requires.
Size clamp_size(Size size, Size minimum, Size limit) {
  return {std::clamp(size.width, std::min(minimum.width, limit.width), limit.width),
          std::clamp(size.height, std::min(minimum.height, limit.height), limit.height)};
}

}  // namespace

WindowPlan plan_window(Size configured, Size minimum, const std::optional<SavedWindow>& saved,
                       int chrome, Size work_area) {
  WindowPlan plan{.page = configured, .minimum = minimum, .maximized = false};
  if (saved) {
    plan.maximized = saved->maximized;
  }
  if (!known(work_area)) {
    if (saved && saved->width >= minimum.width && saved->height >= minimum.height) {
      plan.page = {saved->width, saved->height};
    }
    plan.page = {std::max(plan.page.width, minimum.width),
                 std::max(plan.page.height, minimum.height)};
    return plan;
  }
  const Size limit = page_limit(chrome, work_area);
  // The remembered size is taken whole or not at all: with a 1280×720 area and 30 of chrome,
  // 1300×600 is too wide, so the configured size stands.
  if (saved && saved->width >= minimum.width && saved->height >= minimum.height &&
      saved->width <= limit.width && saved->height <= limit.height) {
    plan.page = {saved->width, saved->height};
  }
  plan.minimum = {std::min(minimum.width, limit.width), std::min(minimum.height, limit.height)};
  plan.page = clamp_size(plan.page, plan.minimum, limit);
  return plan;
}

Size plan_popup(Size requested, Size fallback, int chrome, Size work_area) {
  Size size = requested.width > 0 && requested.height > 0 ? requested : fallback;
  size = {std::max(size.width, kPopupMinimum.width), std::max(size.height, kPopupMinimum.height)};
  if (!known(work_area)) {
    return size;
  }
  return clamp_size(size, kPopupMinimum, page_limit(chrome, work_area));
}

// An 800 wide window on a 1920 wide area starts 560 in; one wider than the area would give a
// negative offset, which becomes 0.
Point centred_position(Size window, int area_x, int area_y, Size work_area) {
  return {area_x + std::max(0, (work_area.width - window.width) / 2),
          area_y + std::max(0, (work_area.height - window.height) / 2)};
}

}  // namespace pellix::framework
