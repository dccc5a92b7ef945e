/*
 * Adds browser controls around a WebKit view in a GTK window: a find bar, a loading bar, a busy
 * pointer, full screen, and keys, buttons and wheel for navigation and zoom. The constructor
 * listens to the view, its find controller and the window; wrap then builds the widgets and the
 * input controllers, so until it has run the widget pointers are null and many methods check for
 * that. Input is mapped to a BrowserAction and handed to perform_browser_action together with this
 * object. Find results and load changes come back later as signals, which update the stored counts
 * and the widgets. detach ends all this by disconnecting signals and clearing the pointers.
 */
#include "platform/browser/gtk/browser_chrome.h"

#include <string>
#include <vector>

#include "platform/browser/gtk/stylesheet.h"
#include "platform/browser/navigation_keys.h"
#include "platform/framework/accelerator.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/text/i18n.h"

namespace pellix::browser::gtk {

using framework::kAlt;
using framework::kControl;
using framework::kShift;
using framework::kSuper;
using framework::gtk::is_local_url;

namespace {

// A page that is ready in less than this shows no bar: a flash on every
// click would be noise.
constexpr guint kProgressDelayMs = 400;
// Searching and counting both use these options, so that the number shown fits the matches found.
// The wrap-around matches the arithmetic of find_next and find_previous, which go from the last
// match to the first and back.
constexpr WebKitFindOptions kFindOptions = static_cast<WebKitFindOptions>(
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);
// Script the shell runs in a world of its own, where a page's replacements
// of the DOM's functions do not reach.
constexpr const char* kShellWorld = "pellix-shell";

// Bits other than these four, such as Caps Lock or a held mouse button, are dropped. on_key
// compares the result for equality, and a lock left on would otherwise defeat that.
unsigned neutral_modifiers(GdkModifierType state) {
  unsigned modifiers = 0;
  if ((state & GDK_CONTROL_MASK) != 0) {
    modifiers |= kControl;
  }
  if ((state & GDK_SHIFT_MASK) != 0) {
    modifiers |= kShift;
  }
  if ((state & GDK_ALT_MASK) != 0) {
    modifiers |= kAlt;
  }
  if ((state & GDK_SUPER_MASK) != 0) {
    modifiers |= kSuper;
  }
  return modifiers;
}

GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon);
  gtk_widget_set_tooltip_text(button, tooltip);
  return button;
}

// A thin bar along the page's top edge, as GNOME's browser shows. Adwaita's
// own "osd" bar is drawn with negative margins GTK 4.8 warns about.
void install_progress_style() {
  use_stylesheet(
      "progressbar.pellix-loading > trough { min-height: 3px; "
      "background: none; border: none; box-shadow: none; }"
      "progressbar.pellix-loading > trough > progress { "
      "min-height: 3px; margin: 0; border: none; border-radius: 0; }");
}

}  // namespace

// Each signal here is connected with this object as its data, which is what lets detach disconnect
// them by data alone. The widgets that the handlers update do not exist until wrap is called.
BrowserChrome::BrowserChrome(ViewMemory& memory, GtkWindow* window, WebKitWebView* view)
    : m_memory(memory),
      m_window(window),
      m_view(view),
      m_find(webkit_web_view_get_find_controller(view)) {
  // The new cursor comes with a reference that belongs to the caller, so it is adopted. A cursor
  // read from a widget is only borrowed and is taken with ref instead, as the pointer code below
  // does.
  m_busy_cursor = GObjectPtr<GdkCursor>::adopt(gdk_cursor_new_from_name("progress", nullptr));
  g_signal_connect_swapped(m_view, "notify::is-loading",
                           G_CALLBACK(+[](BrowserChrome* self) { self->loading_changed(); }), this);
  g_signal_connect_swapped(
      m_view, "notify::estimated-load-progress", G_CALLBACK(+[](BrowserChrome* self) {
        if (self->m_progress != nullptr) {
          gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(self->m_progress),
                                        webkit_web_view_get_estimated_load_progress(self->m_view));
        }
      }),
      this);
  // WebKit sets the pointer the page asks for on the view; while the page
  // loads, the busy pointer takes its place and the page's comes back after.
  g_signal_connect_swapped(
      m_view, "notify::cursor", G_CALLBACK(+[](BrowserChrome* self) {
        // Setting the busy pointer raises this same notification again, and m_setting_cursor makes
        // the handler ignore its own change. Without it the handler would call itself and store
        // the busy pointer as the page's.
        if (self->m_setting_cursor || !self->m_busy) {
          return;
        }
        self->m_page_cursor =
            GObjectPtr<GdkCursor>::ref(gtk_widget_get_cursor(GTK_WIDGET(self->m_view)));
        self->m_setting_cursor = true;
        gtk_widget_set_cursor(GTK_WIDGET(self->m_view), self->m_busy_cursor.get());
        self->m_setting_cursor = false;
      }),
      this);
  g_signal_connect_swapped(m_find, "counted-matches",
                           G_CALLBACK(+[](BrowserChrome* self, guint count) {
                             // The count arrives some time after search asked for it. A position
                             // that still fits is kept; one that does not goes back to the first
                             // match. With position 5 and a new count of 3 the label starts at 1,
                             // and with a count of 0 the position becomes 0.
                             self->m_matches = count;
                             if (self->m_match == 0 || self->m_match > count) {
                               self->m_match = count > 0 ? 1 : 0;
                             }
                             self->show_count();
                           }),
                           this);
  g_signal_connect_swapped(m_find, "failed-to-find-text", G_CALLBACK(+[](BrowserChrome* self) {
                             self->m_matches = 0;
                             self->m_match = 0;
                             self->show_count();
                           }),
                           this);
  g_signal_connect_swapped(m_window, "notify::fullscreened",
                           G_CALLBACK(+[](BrowserChrome* self) { self->fullscreen_changed(); }),
                           this);
}

// After an earlier detach the pointers are null and the timer is 0, so this second call finds
// nothing to undo. Otherwise the window and its widgets must still exist here.
BrowserChrome::~BrowserChrome() {
  detach(Widgets::kAlive);
}

void BrowserChrome::detach(Widgets widgets) {
  // The pending timer holds a bare pointer to this object and must not outlive it.
  if (m_progress_timer != 0) {
    g_source_remove(m_progress_timer);
    m_progress_timer = 0;
  }
  // This happens whatever the argument says, so a view that is still set must be alive in both
  // cases. The argument speaks for the window and the widgets inside it.
  if (m_view != nullptr) {
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(m_find, this);
  }
  if (widgets == Widgets::kAlive) {
    for (GtkWidget* widget : {GTK_WIDGET(m_window), m_entry, m_search_bar}) {
      if (widget != nullptr) {
        g_signal_handlers_disconnect_by_data(widget, this);
      }
    }
    // The window owns the key controller, and its handler has this object as its data. Taking it
    // off the window ends the key handling together with this object.
    if (m_window != nullptr && m_keys != nullptr) {
      gtk_widget_remove_controller(GTK_WIDGET(m_window), m_keys);
    }
  }
  // The cleared pointers are what the null checks in the other methods look at, and they make a
  // repeated detach harmless.
  m_keys = nullptr;
  m_view = nullptr;
  m_find = nullptr;
  m_window = nullptr;
  m_entry = nullptr;
  m_search_bar = nullptr;
  m_count = nullptr;
  m_progress = nullptr;
  m_content = nullptr;
}

// Puts the find bar above the given page area and returns the box that holds both, for the caller
// to place in the window. It needs the window and view given to the constructor, since the key
// handling is attached to that window.
GtkWidget* BrowserChrome::wrap(GtkWidget* page_area) {
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);

  m_search_bar = gtk_search_bar_new();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  m_entry = gtk_search_entry_new();
  gtk_editable_set_width_chars(GTK_EDITABLE(m_entry), 24);
  gtk_widget_set_tooltip_text(m_entry, _("Find in page"));
  gtk_box_append(GTK_BOX(row), m_entry);
  m_count = gtk_label_new(nullptr);
  gtk_widget_set_margin_start(m_count, 6);
  gtk_widget_set_margin_end(m_count, 6);
  gtk_box_append(GTK_BOX(row), m_count);
  GtkWidget* previous = icon_button("go-up-symbolic", _("Previous match (Shift+Ctrl+G)"));
  GtkWidget* next = icon_button("go-down-symbolic", _("Next match (Ctrl+G)"));
  gtk_box_append(GTK_BOX(row), previous);
  gtk_box_append(GTK_BOX(row), next);
  gtk_search_bar_set_child(GTK_SEARCH_BAR(m_search_bar), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(m_search_bar), GTK_EDITABLE(m_entry));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(m_search_bar), TRUE);
  // Hidden while closed: a closed bar would still count towards the
  // window's minimum width.
  gtk_widget_set_visible(m_search_bar, FALSE);
  gtk_box_append(GTK_BOX(content), m_search_bar);

  // GTK's search entry sends this signal shortly after typing pauses rather than for each letter,
  // so a word typed quickly is searched once.
  g_signal_connect_swapped(m_entry, "search-changed",
                           G_CALLBACK(+[](BrowserChrome* self) { self->search(true); }), this);
  g_signal_connect_swapped(m_entry, "activate",
                           G_CALLBACK(+[](BrowserChrome* self) { self->find_next(); }), this);
  g_signal_connect_swapped(previous, "clicked",
                           G_CALLBACK(+[](BrowserChrome* self) { self->find_previous(); }), this);
  g_signal_connect_swapped(next, "clicked",
                           G_CALLBACK(+[](BrowserChrome* self) { self->find_next(); }), this);
  // The bar's own close button, or the entry's Escape.
  g_signal_connect_swapped(
      m_search_bar, "notify::search-mode-enabled", G_CALLBACK(+[](BrowserChrome* self) {
        // The property also changes when the bar opens, and the mode check passes over that case.
        if (self->m_search_bar != nullptr &&
            !gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(self->m_search_bar))) {
          self->close_find_bar();
        }
      }),
      this);

  // The loading bar floats above the page instead of sitting in the box, so showing or hiding it
  // does not move or resize the page.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_vexpand(overlay, TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(overlay), page_area);
  m_progress = gtk_progress_bar_new();
  install_progress_style();
  gtk_widget_add_css_class(m_progress, "pellix-loading");
  gtk_widget_set_valign(m_progress, GTK_ALIGN_START);
  // Without this the bar would take clicks meant for the strip of page beneath it.
  gtk_widget_set_can_target(m_progress, FALSE);
  gtk_widget_set_visible(m_progress, FALSE);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_progress);
  gtk_box_append(GTK_BOX(content), overlay);

  // Before the page: the person's keys and buttons are the window's first,
  // so no page can keep them from going back, stopping or leaving full
  // screen. Keys the window does not use go on to the page.
  // On the window rather than the content: after a menu closes GTK may
  // leave no widget focused, and the keys then go to the window alone.
  m_content = content;
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key), this);
  gtk_widget_add_controller(GTK_WIDGET(m_window), keys);
  // Kept for detach to remove again; the window took ownership when the controller was added.
  m_keys = keys;

  GtkGesture* buttons = gtk_gesture_click_new();
  // Button 0 means any button. A click gesture otherwise reports the primary one alone, and
  // on_button needs to see the others to sort them out.
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(buttons), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(buttons), GTK_PHASE_CAPTURE);
  g_signal_connect(buttons, "pressed", G_CALLBACK(on_button), this);
  gtk_widget_add_controller(content, GTK_EVENT_CONTROLLER(buttons));

  GtkEventController* wheel = gtk_event_controller_scroll_new(
      static_cast<GtkEventControllerScrollFlags>(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL));
  gtk_event_controller_set_propagation_phase(wheel, GTK_PHASE_CAPTURE);
  g_signal_connect(wheel, "scroll", G_CALLBACK(on_scroll), this);
  gtk_widget_add_controller(content, wheel);

  return content;
}

// A view that has loaded nothing yet has no address. That case and a detached view both give an
// empty string, which spares the callers a null check.
std::string BrowserChrome::committed_url() const {
  const char* uri = m_view != nullptr ? webkit_web_view_get_uri(m_view) : nullptr;
  return uri != nullptr ? uri : "";
}

// The settings page the main window starts on stays in WebKit's list when
// the shell moves the window to the server; it is the shell's page, not a
// step of the server's history, so no page of the server goes back to it.
bool BrowserChrome::can_go_back() const {
  if (m_view == nullptr) {
    return false;
  }
  WebKitBackForwardListItem* item =
      webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(m_view));
  if (item == nullptr) {
    return false;
  }
  const char* uri = webkit_back_forward_list_item_get_uri(item);
  // From a server's page a local entry behind it is refused. From a local page any entry with an
  // address is accepted, so moving between local pages still works.
  return uri != nullptr && (!is_local_url(uri) || is_local_url(committed_url()));
}

// The same rule as can_go_back, applied to the next entry in the list: a server's page cannot go
// forward to a local one.
bool BrowserChrome::can_go_forward() const {
  if (m_view == nullptr) {
    return false;
  }
  WebKitBackForwardListItem* item =
      webkit_back_forward_list_get_forward_item(webkit_web_view_get_back_forward_list(m_view));
  if (item == nullptr) {
    return false;
  }
  const char* uri = webkit_back_forward_list_item_get_uri(item);
  return uri != nullptr && (!is_local_url(uri) || is_local_url(committed_url()));
}

// Asks neither for a view nor whether can_go_back agrees. The input handlers in this file check
// for the view before they start an action.
void BrowserChrome::go_back() {
  webkit_web_view_go_back(m_view);
}

void BrowserChrome::go_forward() {
  webkit_web_view_go_forward(m_view);
}

void BrowserChrome::reload(ReloadMode mode) {
  if (mode == ReloadMode::kBypassingCache) {
    webkit_web_view_reload_bypass_cache(m_view);
  } else {
    webkit_web_view_reload(m_view);
  }
}

bool BrowserChrome::is_loading() const {
  return m_view != nullptr && webkit_web_view_is_loading(m_view);
}

void BrowserChrome::stop_loading() {
  webkit_web_view_stop_loading(m_view);
}

// Without a view this reports 1.0, which is WebKit's unzoomed level.
double BrowserChrome::zoom_level() const {
  return m_view != nullptr ? webkit_web_view_get_zoom_level(m_view) : 1.0;
}

void BrowserChrome::set_zoom_level(double level) {
  webkit_web_view_set_zoom_level(m_view, level);
}

bool BrowserChrome::find_bar_open() const {
  return m_search_bar != nullptr && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(m_search_bar));
}

void BrowserChrome::open_find_bar() {
  if (m_search_bar == nullptr) {
    return;
  }
  // Search mode alone does not undo the explicit hiding that wrap and close_find_bar do, so the
  // bar is made visible as well.
  gtk_widget_set_visible(m_search_bar, TRUE);
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_search_bar), TRUE);
  gtk_widget_grab_focus(m_entry);
  // Opened again on the same words: typing replaces them, Return goes on.
  gtk_editable_select_region(GTK_EDITABLE(m_entry), 0, -1);
}

void BrowserChrome::close_find_bar() {
  if (m_search_bar == nullptr) {
    return;
  }
  // Switching the mode off raises the notification that wrap connected, and its handler calls this
  // method again. The mode is off by then, so the inner call skips this step and does the rest,
  // and the outer call then repeats it. Without the check, the bar's own close button would lead
  // to a needless second change of mode.
  if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(m_search_bar))) {
    gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(m_search_bar), FALSE);
  }
  gtk_widget_set_visible(m_search_bar, FALSE);
  webkit_find_controller_search_finish(m_find);
  // The entry that had the focus is now hidden, so the keys are given back to the page.
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void BrowserChrome::search(bool restart) {
  if (m_entry == nullptr) {
    return;
  }
  const char* text = gtk_editable_get_text(GTK_EDITABLE(m_entry));
  // Emptying the entry ends the search and resets what the last one left: the counts, the label
  // and the error colour. No signal is waited for here.
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(m_find);
    m_matches = 0;
    m_match = 0;
    gtk_label_set_text(GTK_LABEL(m_count), "");
    gtk_widget_remove_css_class(m_entry, "error");
    return;
  }
  if (restart) {
    m_match = 1;
  }
  // Two requests, because the first finds and highlights while the second reports the total. Both
  // answer later through the signals connected in the constructor, so m_matches still holds the
  // old count when this method returns. G_MAXUINT sets no practical limit on the matches.
  webkit_find_controller_search(m_find, text, kFindOptions, G_MAXUINT);
  webkit_find_controller_count_matches(m_find, text, kFindOptions, G_MAXUINT);
}

void BrowserChrome::find_next() {
  // Zero means that nothing was found or that no count has arrived yet, so the search starts
  // afresh. It also keeps the remainder below from dividing by zero.
  if (m_matches == 0) {
    search(true);
    return;
  }
  // Positions run from 1 to m_matches. Of 12 matches, 3 becomes 3 % 12 + 1 = 4, and 12 becomes 12
  // % 12 + 1 = 1.
  m_match = m_match % m_matches + 1;
  webkit_find_controller_search_next(m_find);
  show_count();
}

void BrowserChrome::find_previous() {
  if (m_matches == 0) {
    search(true);
    return;
  }
  // The first match steps back to the last: with 12 matches, 1 becomes 12 and 12 becomes 11. The
  // position is tracked here because the search call itself returns no index.
  m_match = m_match <= 1 ? m_matches : m_match - 1;
  webkit_find_controller_search_previous(m_find);
  show_count();
}

void BrowserChrome::show_count() {
  if (m_count == nullptr) {
    return;
  }
  const char* text = gtk_editable_get_text(GTK_EDITABLE(m_entry));
  // A result can still arrive after the entry was emptied; it must not bring "no matches" back for
  // a search nobody is making.
  if (text == nullptr || *text == '\0') {
    gtk_label_set_text(GTK_LABEL(m_count), "");
    return;
  }
  if (m_matches == 0) {
    gtk_label_set_text(GTK_LABEL(m_count), _("no matches"));
    gtk_widget_add_css_class(m_entry, "error");
    return;
  }
  gtk_widget_remove_css_class(m_entry, "error");
  // TRANSLATORS: the match shown of the matches found, "3 of 12".
  const std::string count =
      text::fill(nc_("find", "{0} of {1}", "{0} of {1}", static_cast<unsigned long>(m_matches)),
                 {std::to_string(m_match), std::to_string(m_matches)});
  gtk_label_set_text(GTK_LABEL(m_count), count.c_str());
}

// Only asks for the change. The menu bar and the find bar follow in fullscreen_changed once the
// window reports its new state, so a change made by other means is treated the same way.
void BrowserChrome::toggle_fullscreen() {
  if (m_window == nullptr) {
    return;
  }
  if (gtk_window_is_fullscreen(m_window)) {
    // A page's own full screen ends with the window's, as F11 and Escape
    // end it in browsers.
    const char* script = "if (document.fullscreenElement) document.exitFullscreen();";
    // The script is sent without a callback, so neither its result nor an error is waited for
    // before the window leaves full screen.
    webkit_web_view_evaluate_javascript(m_view, script, -1, kShellWorld, nullptr, nullptr, nullptr,
                                        nullptr);
    gtk_window_unfullscreen(m_window);
  } else {
    gtk_window_fullscreen(m_window);
  }
}

// In full screen the page has the whole monitor: no menu bar, no find bar.
void BrowserChrome::fullscreen_changed() {
  // The menu bar setting belongs to application windows, so for another kind of window nothing is
  // changed here.
  if (m_window == nullptr || !GTK_IS_APPLICATION_WINDOW(m_window)) {
    return;
  }
  auto* window = GTK_APPLICATION_WINDOW(m_window);
  const bool fullscreen = gtk_window_is_fullscreen(m_window);
  // A repeated notification must stop here. A second pass while in full screen would read the menu
  // bar as hidden and remember that as the state to restore.
  if (fullscreen == m_fullscreen) {
    return;
  }
  m_fullscreen = fullscreen;
  if (fullscreen) {
    m_menubar_before_fullscreen = gtk_application_window_get_show_menubar(window);
    gtk_application_window_set_show_menubar(window, FALSE);
    close_find_bar();
  } else {
    gtk_application_window_set_show_menubar(window, m_menubar_before_fullscreen);
  }
}

void BrowserChrome::loading_changed() {
  const bool loading = is_loading();
  show_busy_pointer(loading);
  // A new load starts the delay again, and at most one timer is pending. A load that ends after
  // 250 ms removes its timer here before the bar was shown; one that takes 900 ms shows the bar
  // from about 400 ms on.
  if (m_progress_timer != 0) {
    g_source_remove(m_progress_timer);
    m_progress_timer = 0;
  }
  if (!loading) {
    if (m_progress != nullptr) {
      gtk_widget_set_visible(m_progress, FALSE);
    }
    return;
  }
  m_progress_timer = g_timeout_add_once(
      kProgressDelayMs,
      [](gpointer data) {
        auto* self = static_cast<BrowserChrome*>(data);
        // A one-time source is removed by GLib after it has run. The id must be forgotten here, or
        // a later g_source_remove would be given one that is no longer valid.
        self->m_progress_timer = 0;
        if (self->m_progress != nullptr && self->is_loading()) {
          gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(self->m_progress),
                                        webkit_web_view_get_estimated_load_progress(self->m_view));
          gtk_widget_set_visible(self->m_progress, TRUE);
        }
      },
      this);
}

void BrowserChrome::show_busy_pointer(bool busy) {
  // Only a real change goes further. Turning busy on twice would read the busy pointer back from
  // the view and store it as the page's own.
  if (m_view == nullptr || busy == m_busy) {
    return;
  }
  m_busy = busy;
  m_setting_cursor = true;
  if (busy) {
    // The view drops its reference when another cursor is set, so one is held here until the
    // page's pointer is put back. The page may have set none; the stored null then restores the
    // default pointer.
    m_page_cursor = GObjectPtr<GdkCursor>::ref(gtk_widget_get_cursor(GTK_WIDGET(m_view)));
    gtk_widget_set_cursor(GTK_WIDGET(m_view), m_busy_cursor.get());
  } else {
    gtk_widget_set_cursor(GTK_WIDGET(m_view), m_page_cursor.get());
    m_page_cursor = {};
  }
  m_setting_cursor = false;
}

// Returning TRUE keeps the key from the page, and FALSE lets it travel on. The checks run in a
// fixed order: an open menu first, then the find entry's own shortcut, then the general key table.
gboolean BrowserChrome::on_key(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state,
                               gpointer data) {
  auto* self = static_cast<BrowserChrome*>(data);
  const char* name = gdk_keyval_name(keyval);
  if (name == nullptr || self->m_view == nullptr || self->m_content == nullptr) {
    return FALSE;
  }
  const unsigned modifiers = neutral_modifiers(state);
  // Shift+Return in the find entry goes to the previous match; Return
  // itself is the entry's activation.
  GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(self->m_window));
  // An open menu (the File menu, a page's context menu) keeps its own keys.
  if (focus != nullptr && gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) != nullptr) {
    return FALSE;
  }
  // GTK gives the focus to the text widget inside the search entry rather than to the entry
  // itself, so the ancestors have to be compared too.
  const bool in_entry =
      focus != nullptr && (focus == self->m_entry || gtk_widget_is_ancestor(focus, self->m_entry));
  if (in_entry && (keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) && modifiers == kShift) {
    self->find_previous();
    return TRUE;
  }
  // A key is used up only when its action reports that it was performed; otherwise the page
  // receives it.
  return perform_browser_action(*self, action_for_key(name, modifiers), self->m_memory) ? TRUE
                                                                                        : FALSE;
}

void BrowserChrome::on_button(GtkGestureClick* gesture, int, double, double, gpointer data) {
  auto* self = static_cast<BrowserChrome*>(data);
  const BrowserAction action =
      action_for_button(gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)));
  if (action == BrowserAction::kNone || self->m_view == nullptr) {
    // Denying the gesture leaves the press to the page. An ordinary click takes this way if its
    // button has no action.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
    return;
  }
  // Claimed before the action runs and whatever it reports, so a button that has an action does
  // not reach the page even if the action could not be performed.
  gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
  perform_browser_action(*self, action, self->m_memory);
}

gboolean BrowserChrome::on_scroll(GtkEventControllerScroll* controller, double, double dy,
                                  gpointer data) {
  auto* self = static_cast<BrowserChrome*>(data);
  const GdkModifierType state =
      gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
  // Without Control the wheel belongs to the page. The part of a step gathered so far is dropped,
  // so that it does not count towards a later zoom.
  if ((state & GDK_CONTROL_MASK) == 0 || self->m_view == nullptr) {
    self->m_scroll = 0;
    return FALSE;
  }
  // A wheel's notch is one step; a touchpad's small deltas add up to one.
  self->m_scroll += dy;
  bool handled = true;
  // Each whole step is taken off the sum before it is performed, and the remainder waits for the
  // next event. Three deltas of 0.4 make 1.2: one zoom out, with 0.2 left. A delta of -2.5 zooms
  // in twice and leaves -0.5. The loop stops at an action that was not performed, and the event
  // then goes on to the page; an event that completes no step still counts as handled, so the page
  // does not scroll.
  while (handled && (self->m_scroll <= -1.0 || self->m_scroll >= 1.0)) {
    const bool up = self->m_scroll < 0;
    self->m_scroll += up ? 1.0 : -1.0;
    handled = perform_browser_action(*self, up ? BrowserAction::kZoomIn : BrowserAction::kZoomOut,
                                     self->m_memory);
  }
  return handled ? TRUE : FALSE;
}

void BrowserChrome::page_committed() {
  apply_remembered_zoom(*this, m_memory);
  // Matches counted on the old page mean nothing on the new one.
  if (find_bar_open()) {
    // This also goes back to the first match, as a position from the old page has no counterpart
    // here.
    search(true);
  }
}

// WebKit builds its menu from its own history list, which does not know the rule in can_go_back
// and can_go_forward. Entries that those two refuse are taken out, so the menu offers the same
// steps.
void BrowserChrome::edit_context_menu(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> refused;
  // The items are gathered first and removed afterwards, because removing one during the walk
  // would change the list being walked.
  for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(it->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if ((action == WEBKIT_CONTEXT_MENU_ACTION_GO_BACK && !can_go_back()) ||
        (action == WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD && !can_go_forward())) {
      refused.push_back(item);
    }
  }
  for (WebKitContextMenuItem* item : refused) {
    webkit_context_menu_remove(menu, item);
  }
}

}  // namespace pellix::browser::gtk
