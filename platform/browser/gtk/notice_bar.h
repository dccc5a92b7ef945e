// The bars above the page (an untrusted certificate, a site's question):
// an icon, a message that wraps, and the bar's own buttons after it.
#pragma once

#include <gtk/gtk.h>

namespace pellix::browser::gtk {

struct NoticeBar {
  GtkWidget* bar;    // a horizontal box; the caller appends its buttons
  GtkWidget* icon;   // a GtkImage, which the caller may change
  GtkWidget* label;  // the message, set by the caller
};

// A new bar with the style class `css_class` and the icon `icon_name`.
NoticeBar new_notice_bar(const char* css_class, const char* icon_name);

}  // namespace pellix::browser::gtk
