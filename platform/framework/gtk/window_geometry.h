// The monitor a window is on, as the neutral window_geometry rules need it.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/framework/window_geometry.h"

namespace pellix::framework::gtk {

struct WorkArea {
  Point origin;
  Size size;  // 0×0 when the window has no monitor yet
};

// The work area (the monitor less its panels, where the desktop says so) of
// the monitor the window is on, in logical pixels.
WorkArea monitor_work_area(GtkWindow* window);

// What the window manager adds around the window (its frame and title bar),
// in logical pixels: width is left plus right, height top plus bottom.
// Nothing until the window manager has framed the mapped window.
std::optional<Size> frame_extents(GtkWindow* window);

// Moves the realized window's top-left corner to `position` (logical
// pixels). GTK 4 has no call to place a window; on X11 the surface can
// still be moved, on Wayland the compositor places windows itself.
void move_window(GtkWindow* window, Point position);

}  // namespace pellix::framework::gtk
