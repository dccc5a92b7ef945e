/*
 * Tells which monitor a window is on and how much of it is usable, measures the frame the window
 * manager drew, and moves the window. GTK 4 offers no call for the last two, so they talk to the X
 * server directly and, on any other kind of surface, return nothing or do nothing. X counts in
 * device pixels: the surface's scale factor converts at that border, so callers see logical pixels
 * only.
 */
#include "platform/framework/gtk/window_geometry.h"

#include <X11/Xatom.h>
#include <gdk/x11/gdkx.h>

namespace pellix::framework::gtk {
namespace {

// The pointer is borrowed, so callers must not unref it. It is null only when the display lists no
// monitors.
GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window))) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface)) {
      return monitor;
    }
  }
  // Not yet on screen: the first monitor, where a new window goes.
  GListModel* monitors = gdk_display_get_monitors(display);
  if (g_list_model_get_n_items(monitors) == 0) {
    return nullptr;
  }
  auto* monitor = static_cast<GdkMonitor*>(g_list_model_get_item(monitors, 0));
  g_object_unref(monitor);  // the list keeps it
  return monitor;
}

}  // namespace

WorkArea monitor_work_area(GtkWindow* window) {
  GdkMonitor* monitor = monitor_of(window);
  if (monitor == nullptr) {
    return {};
  }
  GdkRectangle area{};
  if (GDK_IS_X11_MONITOR(monitor)) {
    // _NET_WORKAREA where the window manager sets it, else the monitor.
    gdk_x11_monitor_get_workarea(monitor, &area);
  } else {
    gdk_monitor_get_geometry(monitor, &area);
  }
  return {{area.x, area.y}, {area.width, area.height}};
}

std::optional<Size> frame_extents(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // The surface exists only once the window is realized, so a call before that returns nothing.
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
    return std::nullopt;
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // Asks for four 32-bit items from the start and leaves the property in place. A property that is
  // not set still gives Success, with type None and no items, so status alone proves nothing.
  const int status =
      XGetWindowProperty(xdisplay, gdk_x11_surface_get_xid(surface),
                         gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0, 4,
                         False, XA_CARDINAL, &type, &format, &count, &remaining, &data);
  std::optional<Size> extents;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 4 && data != nullptr) {
    // Format 32 properties come as longs, whatever their size.
    const auto* values = reinterpret_cast<const long*>(data);
    // The values come as left, right, top, bottom. The sums round up so that the frame is never
    // taken as too small: at scale 2, left 1 and right 2 give (3 + 1) / 2 = 2.
    const int scale = gdk_surface_get_scale_factor(surface);
    extents = Size{static_cast<int>((values[0] + values[1] + scale - 1) / scale),
                   static_cast<int>((values[2] + values[3] + scale - 1) / scale)};
  }
  // Xlib may allocate a buffer even when the checks above turn the reply down, so it is freed on
  // its own condition.
  if (data != nullptr) {
    XFree(data);
  }
  return extents;
}

void move_window(GtkWindow* window, Point position) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
    return;
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const int scale = gdk_surface_get_scale_factor(surface);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  XMoveWindow(xdisplay, gdk_x11_surface_get_xid(surface), position.x * scale, position.y * scale);
  // XMoveWindow only queues the request; the flush sends it now, without waiting for an answer.
  XFlush(xdisplay);
}

}  // namespace pellix::framework::gtk
