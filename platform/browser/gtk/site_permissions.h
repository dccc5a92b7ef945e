// What pages may ask of the desktop, in the GTK backend: the bar above the
// page that asks the person (Allow, Alt+A; Deny, Alt+D), the answers kept in
// the settings folder and given to every new web process, and the pages'
// notifications, shown on the desktop and clicked back into the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>

#include "platform/framework/context.h"

namespace pellix::framework::gtk {
class GtkApp;
}  // namespace pellix::framework::gtk

namespace pellix::browser::gtk {

using framework::AppContext;

using framework::gtk::GtkApp;

// Once at start, before any web process: reads the kept answers, names the
// notifications after the product and hands new web processes the kept
// notification answers.
void start_site_permissions(const AppContext& context);

// One view's requests, held by its controller: the bar goes first into
// `page_area`, the box that holds the page. Pending questions are refused
// when it goes.
class ViewPermissions {
 public:
  ViewPermissions(GtkApp& app, WebKitWebView* view, GtkWidget* page_area);
  ~ViewPermissions();
  ViewPermissions(const ViewPermissions&) = delete;
  ViewPermissions& operator=(const ViewPermissions&) = delete;

  // A new page committed: the questions of the one before are refused.
  void new_page();

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace pellix::browser::gtk
