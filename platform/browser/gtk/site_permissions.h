// What pages may ask of the desktop, in the GTK backend: the bar above the
// page that asks the person (Allow, Alt+A; Deny, Alt+D), the answers kept in
// the settings folder and given to every new web process, and the pages'
// notifications, shown on the desktop and clicked back into the page.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/browser/permissions.h"
#include "platform/framework/context.h"

namespace pellix::framework::gtk {
class GtkApp;
}  // namespace pellix::framework::gtk

namespace pellix::browser::gtk {

using framework::AppContext;

using framework::gtk::GtkApp;

// The person's answers kept in the settings folder, owned by the GTK
// application and shared by the views of all its windows. Made once at
// start, before any web process: reads the kept answers, names the
// notifications after the product and hands new web processes the kept
// notification answers for as long as it lives.
class KeptPermissions {
 public:
  explicit KeptPermissions(const AppContext& context);
  ~KeptPermissions();
  KeptPermissions(const KeptPermissions&) = delete;
  KeptPermissions& operator=(const KeptPermissions&) = delete;

  const SitePermissions& answers() const { return m_answers; }
  // The person answered `origin`: kept for the run, and in the file when it
  // can be written.
  void remember(const std::string& origin, PermissionSet permissions, Answer answer);

 private:
  static void on_initialize_notification_permissions(WebKitWebContext* context, gpointer self);

  // Empty when the settings folder is unknown.
  std::filesystem::path m_file;
  SitePermissions m_answers;
};

// One view's requests, held by its controller, answered from the
// application's kept answers: the bar goes first into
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
