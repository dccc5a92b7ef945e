// The browser behaviour of a shell window: back and forward by keys and the
// pointer's buttons, reload and stop, zoom, the find bar, full screen, and
// the loading bar and busy pointer while a page loads. The rules are the
// neutral ones of browser_actions.h; this is the GTK and WebKit half.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/browser/browser_actions.h"
#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {

class BrowserChrome final : public BrowserView {
 public:
  BrowserChrome(ViewMemory& memory, GtkWindow* window, WebKitWebView* view);
  ~BrowserChrome() override;
  BrowserChrome(const BrowserChrome&) = delete;
  BrowserChrome& operator=(const BrowserChrome&) = delete;

  // The window's content: the find bar above the page area, the loading bar
  // over the page's top edge. Called once, with the page area.
  GtkWidget* wrap(GtkWidget* page_area);

  // Nothing is asked of the window or the view any more. `kGone`: GTK has
  // destroyed the window's widgets already, so they are not touched.
  enum class Widgets { kAlive, kGone };
  void detach(Widgets widgets);

  // A new page committed: its remembered zoom, and the find bar searches it.
  void page_committed();

  // The page's context menu as it opens: Back and Forward only where the
  // window can go there.
  void edit_context_menu(WebKitContextMenu* menu);

  // BrowserView
  std::string committed_url() const override;
  bool can_go_back() const override;
  bool can_go_forward() const override;
  void go_back() override;
  void go_forward() override;
  void reload(ReloadMode mode) override;
  bool is_loading() const override;
  void stop_loading() override;
  double zoom_level() const override;
  void set_zoom_level(double level) override;
  bool find_bar_open() const override;
  void open_find_bar() override;
  void close_find_bar() override;
  void find_next() override;
  void find_previous() override;
  void toggle_fullscreen() override;

 private:
  void search(bool restart);
  void show_count();
  void loading_changed();
  void show_busy_pointer(bool busy);
  void fullscreen_changed();

  static gboolean on_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                         gpointer self);
  static void on_button(GtkGestureClick* gesture, int, double, double, gpointer self);
  static gboolean on_scroll(GtkEventControllerScroll* controller, double, double dy, gpointer self);

  ViewMemory& m_memory;
  GtkWindow* m_window;
  WebKitWebView* m_view;
  WebKitFindController* m_find = nullptr;

  GtkWidget* m_content = nullptr;
  GtkWidget* m_search_bar = nullptr;
  // The window's key controller, which goes with this chrome: the window
  // may outlive it when it changes its view.
  GtkEventController* m_keys = nullptr;
  GtkWidget* m_entry = nullptr;
  GtkWidget* m_count = nullptr;
  GtkWidget* m_progress = nullptr;

  guint m_progress_timer = 0;
  // The pointer the page asked for while the busy one is shown in its place.
  GObjectPtr<GdkCursor> m_page_cursor;
  GObjectPtr<GdkCursor> m_busy_cursor;
  bool m_setting_cursor = false;
  bool m_busy = false;

  unsigned m_matches = 0;
  unsigned m_match = 0;
  double m_scroll = 0;
  bool m_menubar_before_fullscreen = false;
  bool m_fullscreen = false;
};

}  // namespace pellix::browser::gtk
