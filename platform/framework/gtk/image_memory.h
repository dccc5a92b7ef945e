// The UI process gives back the shared memory cairo keeps for uploading a
// window's frames to the X server once the windows have stopped painting.
#pragma once

#include <gtk/gtk.h>

namespace pellix::framework::gtk {

// Once no window painted for a couple of seconds after `window` painted a
// frame, the X11 shared-memory segment cairo keeps from its last upload is
// released. Nothing happens on other windowing systems and renderers.
void release_image_memory_when_still(GtkWindow* window);

}  // namespace pellix::framework::gtk
