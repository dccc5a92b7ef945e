// A GtkApplicationWindow holding one WebKitWebView: the GTK backend's Window.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/browser/gtk/browser_chrome.h"
#include "platform/framework/framework.h"
#include "platform/framework/window_geometry.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {

using browser::gtk::BrowserChrome;

class GtkApp;

class GtkWindowImpl final : public Window {
 public:
  // `opener`: the view whose page asked for this window, if a page did.
  GtkWindowImpl(GtkApp& app, WindowConfig config, WebKitWebView* opener = nullptr);
  ~GtkWindowImpl() override;

  // Whether the committed page is on the local origin, decided once per
  // commit rather than on every command call.
  bool committed_local() const { return m_committed_local; }

  GtkWindow* gtk_window() const { return m_window; }
  WebKitWebView* web_view() const { return m_view; }

  // Sizes the window so that the web view, not the window, has the
  // configured size: the menu bar sits inside a GTK window, above the page.
  // A window the shell centres is centred again at its new size.
  void fit_page_area();
  // A window a page opened gets the size it asked for (0×0: none), within
  // the monitor.
  void fit_popup(int width, int height);

 protected:
  bool is_open_impl() const override { return m_window != nullptr; }
  std::expected<void, std::string> navigate_impl(const std::string& url) override;
  std::expected<void, std::string> reload_impl() override;
  std::expected<void, std::string> eval_impl(std::string_view script) override;
  std::expected<void, std::string> print_impl() override;
  std::expected<void, std::string> show_impl() override;
  std::expected<void, std::string> hide_impl() override;
  std::expected<void, std::string> set_focus_impl() override;
  std::expected<void, std::string> close_impl() override;
  bool is_visible_impl() const override;
  std::string title_impl() const override;
  std::string committed_url_impl() const override { return m_committed_url; }

 private:
  int menubar_height() const;
  void center_on_screen(int width, int height);
  void remember_geometry();
  void fit_to_frame();
  void start_navigation(std::string address);
  void navigation_settled();
  void supersede_navigation();
  void end_web_process_then_load();
  void restore_page_cache();
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
  static gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  GtkApp& m_app;
  WindowConfig m_config;
  GObjectPtr<WebKitUserContentManager> m_content;
  GObjectPtr<WebKitWebView> m_view_ref;
  // Owned by GTK's window list; null once GTK has destroyed the window.
  GtkWindow* m_window = nullptr;
  // Null once the window is destroyed (m_view_ref still holds the object).
  WebKitWebView* m_view = nullptr;
  std::string m_committed_url;
  bool m_committed_local = false;
  // The committed document is the shell's error page for a local address.
  bool m_error_page_for_local = false;
  // The address the shell itself last asked for; the only way onto the local
  // origin from a page that is not local.
  std::string m_shell_navigation;
  // Whether that navigation has yet to commit or end, and the newest one
  // asked for meanwhile.
  bool m_navigation_in_flight = false;
  std::optional<std::string> m_waiting_navigation;
  // When the navigation in flight started (monotonic, microseconds), the
  // timer that lets a waiting one replace it, and whether the window is
  // stopping it for that; how many it replaced since one last settled.
  gint64 m_navigation_started = 0;
  unsigned m_superseded = 0;
  guint m_supersede_timer = 0;
  bool m_superseding = false;
  bool m_centred = false;
  // Pages committed so far, and whether the first local page's web process
  // was already ended for the move to a remote one.
  unsigned m_commits = 0;
  bool m_ended_first_process = false;
  // The idle source that ends that process; 0 when none is pending.
  guint m_end_process_source = 0;
  // The page cache is off for a move from a local page to a remote one.
  bool m_page_cache_off = false;
  // Whether the configuration declares this window: its size and state are
  // kept across starts.
  bool m_remembered = false;
  int m_chrome_height = 0;
  // The size a page asked for its pop-up (0×0: none), once it has asked.
  std::optional<Size> m_popup_request;
  guint m_frame_timer = 0;
  bool m_maximize_pending = false;
  bool m_frame_fitted = false;
  int m_frame_tries = 0;
  std::unique_ptr<BrowserChrome> m_chrome;
};

}  // namespace pellix::framework::gtk
