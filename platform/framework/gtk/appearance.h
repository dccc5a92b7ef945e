// Dark mode from the desktop: the shell's widgets and the pages'
// prefers-color-scheme follow the desktop's colour-scheme preference, and
// its changes while the shell runs.
#pragma once

namespace pellix::framework::gtk {

// Once, after GTK is initialised. Reads the settings portal on the session
// bus, or GNOME's setting where no portal answers; with neither, GTK's own
// settings stay as they are.
void follow_desktop_color_scheme();

}  // namespace pellix::framework::gtk
