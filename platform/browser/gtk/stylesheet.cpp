/*
 * Loads CSS text into a provider attached to the default display, using a process-long set to tell
 * whether that text is new there.
 */
#include "platform/browser/gtk/stylesheet.h"

#include <gtk/gtk.h>

#include <set>
#include <string>
#include <utility>

#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {

void use_stylesheet(std::string_view css) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    return;
  }
  // The UI thread's only, like the displays themselves.
  static std::set<std::pair<GdkDisplay*, std::string>> installed;
  // Keyed by the full text, so a changed sheet joins the earlier one instead of replacing it.
  if (!installed.emplace(display, std::string(css)).second) {
    return;
  }
  GObjectPtr<GtkCssProvider> provider = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  // The length is passed because a string_view need not be null-terminated.
  gtk_css_provider_load_from_data(provider.get(), css.data(), static_cast<gssize>(css.size()));
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace pellix::browser::gtk
