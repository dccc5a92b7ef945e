// The window chrome's own looks: each part (the loading bar, the bars above
// and below the page, the downloads list) brings a small stylesheet.
#pragma once

#include <string_view>

namespace pellix::browser::gtk {

// Adds `css` to the default display at the application's priority, once per
// display however often it is asked; nothing while there is no display.
void use_stylesheet(std::string_view css);

}  // namespace pellix::browser::gtk
