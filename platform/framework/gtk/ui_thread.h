// The one hand-off of work to the UI thread: the GLib main context's
// invocation, owning the work until it has run or the loop has gone.
#pragma once

#include <functional>

namespace pellix::framework::gtk {

// Runs `work` on the UI thread: at once when called there inside the loop,
// else as soon as the loop gets to it. Callable from any thread.
void run_on_ui_thread(std::function<void()> work);

}  // namespace pellix::framework::gtk
