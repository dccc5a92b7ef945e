#include "platform/framework/gtk/image_memory.h"

#include <cairo-xlib.h>
#include <gdk/x11/gdkx.h>

namespace pellix::framework::gtk {
namespace {

// Long enough for a burst of frames (a load, a menu opening) to be over.
constexpr gint64 kStillUs = 2 * G_USEC_PER_SEC;

gint64 g_last_frame_us = 0;
guint g_still_timer = 0;

// GTK's cairo renderer on X11 draws each frame into an image and copies the
// repainted part to the window. A frame that repaints the whole window goes
// through a shared-memory copy of the window that cairo gives back when the
// frame ends. A frame that repaints only part of it (the page below the menu
// bar) is sent through a shared-memory image that cairo frees only once the
// X server has read it: it notices that on its next shared-memory
// allocation, and until then keeps the whole segment (64 MiB reserved, two
// frames' worth, some 10 MiB, resident) mapped in both this process and the
// X server. Once the windows are still, one small allocation of our own
// lets cairo find the old segment unused and detach it; the round trips
// before and after it make sure the X server has read every earlier upload
// and has attached any segment that allocation made, so that nothing of the
// kind stays behind.
void release_upload_segment() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    return;
  }
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const int screen = DefaultScreen(xdisplay);
  gdk_x11_display_error_trap_push(display);
  XSync(xdisplay, False);
  cairo_surface_t* root = cairo_xlib_surface_create(xdisplay, RootWindow(xdisplay, screen),
                                                    DefaultVisual(xdisplay, screen), 1, 1);
  cairo_surface_t* probe = cairo_surface_create_similar_image(root, CAIRO_FORMAT_RGB24, 16, 16);
  XSync(xdisplay, False);
  cairo_surface_destroy(probe);
  cairo_surface_destroy(root);
  XFlush(xdisplay);
  gdk_x11_display_error_trap_pop_ignored(display);
}

gboolean on_still_timer(gpointer) {
  const gint64 still_for = g_get_monotonic_time() - g_last_frame_us;
  if (still_for < kStillUs) {
    g_still_timer = g_timeout_add((kStillUs - still_for) / 1000 + 1, on_still_timer, nullptr);
    return G_SOURCE_REMOVE;
  }
  g_still_timer = 0;
  release_upload_segment();
  return G_SOURCE_REMOVE;
}

// Per frame only a time is noted; the timer is set once per burst.
void on_after_paint(GdkFrameClock*, gpointer) {
  g_last_frame_us = g_get_monotonic_time();
  if (g_still_timer == 0) {
    g_still_timer = g_timeout_add(kStillUs / 1000, on_still_timer, nullptr);
  }
}

void on_realize(GtkWidget* widget, gpointer) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(widget));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface) || renderer == nullptr ||
      !GSK_IS_CAIRO_RENDERER(renderer)) {
    return;
  }
  // The window's popovers (its menus) paint on the same clock.
  g_signal_connect(gdk_surface_get_frame_clock(surface), "after-paint", G_CALLBACK(on_after_paint),
                   nullptr);
}

}  // namespace

void release_image_memory_when_still(GtkWindow* window) {
  g_signal_connect_after(window, "realize", G_CALLBACK(on_realize), nullptr);
  if (gtk_widget_get_realized(GTK_WIDGET(window))) {
    on_realize(GTK_WIDGET(window), nullptr);
  }
}

}  // namespace pellix::framework::gtk
