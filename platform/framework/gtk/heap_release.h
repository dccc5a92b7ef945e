// The UI process gives back to the system the heap its page loads have
// left free.
#pragma once

#include <webkit/webkit.h>

namespace pellix::framework::gtk {

// Once loads in `view` have settled (a few seconds after the last one
// finished in any view), the C library returns the free pages inside its
// heap to the system.
void release_heap_after_loads(WebKitWebView* view);

}  // namespace pellix::framework::gtk
