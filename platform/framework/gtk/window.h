// A GtkApplicationWindow holding one WebKitWebView: the GTK backend's Window.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/browser/gtk/view_controller.h"
#include "platform/framework/framework.h"
#include "platform/framework/window_geometry.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {

using browser::gtk::ViewController;

class GtkApp;

class GtkWindowImpl final : public Window, private browser::gtk::FreshViewHost {
 public:
  // `opener`: the view whose page asked for this window, if a page did.
  GtkWindowImpl(GtkApp& app, WindowConfig config, WebKitWebView* opener = nullptr);
  ~GtkWindowImpl() override;

  // Whether the committed page is on the local origin, decided once per
  // commit rather than on every command call.
  bool committed_local() const { return m_controller && m_controller->committed_local(); }

  GtkWindow* gtk_window() const { return m_window; }
  WebKitWebView* web_view() const { return m_view; }
  // The view's browser behaviour, for the parts that serve it (downloads);
  // none once the window is being freed.
  ViewController* controller() const { return m_controller.get(); }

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
  std::string committed_url_impl() const override {
    return m_controller ? m_controller->committed_url() : std::string();
  }

 private:
  // A view with its own content manager, made for this window.
  struct View {
    GObjectPtr<WebKitUserContentManager> content;
    GObjectPtr<WebKitWebView> view;
  };
  View new_view(WebKitWebView* opener) const;
  void attach(View view);

  void prepare_fresh_view(const std::string& address) override;
  void drop_fresh_view() override;
  bool move_to_fresh_view(const std::string& address) override;
  void fresh_view_settled();
  void finish_move();
  void stop_move();
  static void on_fresh_view_lost(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_fresh_view_load(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  int menubar_height() const;
  void center_on_screen(int width, int height);
  void remember_geometry();
  void fit_to_frame();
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
  bool m_centred = false;
  // Whether the configuration declares this window: its size and state are
  // kept across starts.
  bool m_remembered = false;
  int m_chrome_height = 0;
  // The size a page asked for its pop-up (0×0: none), once it has asked.
  std::optional<Size> m_popup_request;
  guint m_frame_timer = 0;
  bool m_maximize_pending = false;
  // Only a window the shell opened moves to a fresh view: one a page opened
  // shares its opener's web process.
  bool m_opened_by_page = false;
  // The view prepared for the page the window is about to load, and that
  // page's address.
  std::optional<View> m_fresh;
  std::string m_fresh_address;
  // Its blank document has loaded: the view's process is up, and loading
  // the address over it is a load like any other.
  bool m_fresh_ready = false;
  // A move asked for and not yet made; what makes it, and what gives up
  // waiting for a fresh view that does not get ready.
  bool m_move_pending = false;
  guint m_move_source = 0;
  guint m_move_timer = 0;
  bool m_frame_fitted = false;
  int m_frame_tries = 0;
  // After the view's reference: it goes first, while the view is an object.
  std::unique_ptr<ViewController> m_controller;
};

}  // namespace pellix::framework::gtk
