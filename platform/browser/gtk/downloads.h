// Downloads: responses the web view does not show go to the user's download
// folder under a temporary name, take their final name only when complete,
// never replace a file, and are announced by a desktop notification.
#pragma once

namespace pellix::framework::gtk {
class GtkApp;
}  // namespace pellix::framework::gtk

namespace pellix::browser::gtk {

using framework::gtk::GtkApp;

// Takes over the downloads of the shared network session (start_web_data
// must have run) and adds the application action that opens the folder.
void watch_downloads(GtkApp& app);

}  // namespace pellix::browser::gtk
