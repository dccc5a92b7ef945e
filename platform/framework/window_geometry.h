// Where a window opens and at what size: the configured or remembered size,
// kept within the monitor's work area and above the minimum. Sizes are of
// the page area in logical pixels; `chrome` is what the window adds above
// the page (the menu bar), which must fit on the monitor too.
#pragma once

#include <optional>

namespace pellix::framework {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The size the person left a window at, kept across starts.
struct SavedWindow {
  int width = 0;  // of the page area, in logical pixels
  int height = 0;
  bool maximized = false;
  friend bool operator==(const SavedWindow&, const SavedWindow&) = default;
};

struct WindowPlan {
  Size page;     // the page area's size
  Size minimum;  // the smallest page area the window allows
  bool maximized = false;
  friend bool operator==(const WindowPlan&, const WindowPlan&) = default;
};

// `work_area`: the monitor's area free of panels, or 0×0 when unknown (then
// nothing is limited by it). A remembered size is used when it still fits
// and is not below the minimum; otherwise the configured size. Whatever is
// chosen is shrunk to the work area. On a monitor smaller than the minimum
// the monitor wins: a window larger than the screen cannot be used at all.
WindowPlan plan_window(Size configured, Size minimum, const std::optional<SavedWindow>& saved,
                       int chrome, Size work_area);

// A window a page opened: the size it asked for (0×0: none) or the
// fallback, within the work area and above a floor no page can go under.
inline constexpr Size kPopupMinimum{200, 150};
Size plan_popup(Size requested, Size fallback, int chrome, Size work_area);

// The top-left corner that centres `window` (its whole size) on the work
// area at (`area_x`, `area_y`), never above or left of the area.
struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
Point centred_position(Size window, int area_x, int area_y, Size work_area);

}  // namespace pellix::framework
