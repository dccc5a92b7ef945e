// The GTK backend's application: a GtkApplication with labelled windows, the
// application menu and its actions, and the loop's start and end.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/browser/gtk/certificates.h"
#include "platform/browser/gtk/downloads.h"
#include "platform/browser/gtk/site_permissions.h"
#include "platform/framework/bridge.h"
#include "platform/framework/framework.h"
#include "platform/framework/gtk/ui_thread.h"
#include "platform/framework/gtk/window.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {

using browser::ViewMemory;

class GtkApp final : public App, public Application {
 public:
  GtkApp(AppContext context, Hooks hooks)
      : m_context(std::move(context)), m_hooks(std::move(hooks)) {}
  ~GtkApp() override = default;

  std::expected<void, std::string> initialize();

  // App
  const AppContext& context() const override { return m_context; }
  Window* get_window(std::string_view label) override;
  std::expected<void, std::string> set_menu(const MenuBar& menu) override;
  void exit(int status) override;
  void run_on_ui_thread(std::function<void()> work) override;
  std::expected<void, std::string> run_task(TaskWork work, TaskDone done) override;

  // Application
  std::expected<int, std::string> run() override;

  GtkApplication* gtk_application() const { return m_application.get(); }
  // The one network session every web view of the application shares.
  WebKitNetworkSession* network_session() const { return m_session.get(); }
  // The certificates the user and the company authority trust; none without
  // a settings folder.
  browser::gtk::CertificateTrust* certificate_trust() const { return m_trust.get(); }
  // The downloads of every window, from initialize until the end of run.
  browser::gtk::DownloadManager& downloads() const { return *m_downloads; }
  // The person's answers to the pages' permission questions, kept for every
  // window of the run; from initialize until the end of run.
  browser::gtk::KeptPermissions& kept_permissions() const { return *m_permissions; }

  // From the windows.
  void window_destroyed(GtkWindowImpl* window);
  void dispatch(std::string_view window_label, PageOrigin frame, const std::string& message,
                Reply reply);
  void dispatch(std::string_view window_label, PageOrigin frame, DecodedCall call, Reply reply);
  const GtkWindowImpl* window_for_view(WebKitWebView* view) const;

  // What the shell told of itself (ShellTerms): an address on the
  // application's origin, and where the person chooses another one.
  std::optional<std::string> application_origin() const;
  std::string origin_settings_path() const;

  // For the windows pages open (popups.cpp): a fresh label, and taking a
  // new window into the application's list.
  std::string next_popup_label();
  GtkWindowImpl& add_window(std::unique_ptr<GtkWindowImpl> window);
  // Zoom levels and window sizes kept across starts, read at first use.
  ViewMemory& view_memory();

 protected:
  std::expected<Window*, std::string> create_window_impl(const WindowConfig& config) override;

 private:
  static void on_activate(GApplication*, gpointer self);
  static void on_menu_action(GSimpleAction*, GVariant* parameter, gpointer self);
  void activate();
  void present(GtkWindowImpl& window);

  AppContext m_context;
  Hooks m_hooks;
  GObjectPtr<GtkApplication> m_application;
  // Before the windows, so that it outlives their views.
  GObjectPtr<WebKitNetworkSession> m_session;
  std::unique_ptr<browser::gtk::CertificateTrust> m_trust;
  // Released after the windows (the questions of their downloads go with
  // them) and before the session it takes the downloads of.
  std::unique_ptr<browser::gtk::DownloadManager> m_downloads;
  std::unique_ptr<browser::gtk::KeptPermissions> m_permissions;
  std::map<std::string, std::unique_ptr<GtkWindowImpl>, std::less<>> m_windows;
  // Windows GTK has destroyed, freed once their signal handlers have returned.
  std::vector<std::unique_ptr<GtkWindowImpl>> m_destroyed;
  GObjectPtr<GMenu> m_menubar;
  std::string m_fatal;
  int m_status = 0;
  bool m_activated = false;
  // While the windows of the start are made: they are shown only once the
  // setup hook has run (see activate()).
  bool m_starting = false;
  std::vector<std::string> m_unshown;
  unsigned m_popups = 0;
  std::unique_ptr<ViewMemory> m_view_memory;
  // Last: its tasks are stopped and joined before anything above goes.
  TaskRuntime m_tasks{[](std::function<void()> work) { gtk::run_on_ui_thread(std::move(work)); }};
};

// Serves the packaged assets on the local scheme of the default web context.
void register_local_scheme(GtkApp& app);

}  // namespace pellix::framework::gtk
