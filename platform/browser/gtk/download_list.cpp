/*
 * Keeps one list of downloads and shows it in a bar under the content of each window. A
 * DownloadListEntry writes into its item's DownloadData and then calls DownloadList::changed(),
 * which emits "changed" so that the item's rows redraw, and refreshes the bars. The items are
 * GObjects held by the shared store, so a finished download stays listed after its entry is
 * destroyed. The entry reports to the list even from its destructor, so the list has to outlive
 * its entries.
 */
#include "platform/browser/gtk/download_list.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "platform/browser/download_progress.h"
#include "platform/browser/gtk/desktop_launch.h"
#include "platform/browser/gtk/stylesheet.h"
#include "platform/system/glib_ptr.h"
#include "platform/text/i18n.h"

namespace pellix::browser::gtk {

// Each download starts as kRunning; saved(), failed(), cancelled() or the entry's destructor moves
// it on, and progress() leaves the state alone.
enum class DownloadState { kRunning, kSaved, kFailed, kCancelled };

// What the rows and the bars' summary are drawn from. It belongs to the GObject, not to the entry,
// so rows can still read it once the entry is gone.
struct DownloadData {
  std::string name;
  DownloadState state = DownloadState::kRunning;
  std::uint64_t received = 0;
  std::uint64_t expected = 0;
  TransferRate rate;
  // Composed when something changes, so the rows and the summary show the same words.
  std::string status;
  // Empty until saved() sets it; the open and folder buttons do nothing without it.
  std::filesystem::path file;
  // Emptied once used or once the download has ended, since what it would call may be gone by
  // then.
  std::function<void()> cancel;
  gint64 shown_at = 0;  // when the list last heard of progress
};

}  // namespace pellix::browser::gtk

G_BEGIN_DECLS
#define PELLIX_TYPE_DOWNLOAD_ITEM (pellix_download_item_get_type())
G_DECLARE_FINAL_TYPE(PellixDownloadItem, pellix_download_item, PELLIX, DOWNLOAD_ITEM, GObject)
G_END_DECLS

struct _PellixDownloadItem {
  // Has to come first, so that a pointer to the item is also a pointer to a GObject.
  GObject parent_instance;
  // A pointer because GObject hands out zeroed memory and runs no C++ constructors: the init
  // function creates the data and finalize deletes it.
  pellix::browser::gtk::DownloadData* data;
};

G_DEFINE_FINAL_TYPE(PellixDownloadItem, pellix_download_item, G_TYPE_OBJECT)

namespace {
// Filled in when the class is set up, which happens before the first item exists and so before
// anything can emit it.
guint g_changed_signal = 0;
}

// The item's own data goes first; the parent's finalize has to be chained to last.
static void pellix_download_item_finalize(GObject* object) {
  delete PELLIX_DOWNLOAD_ITEM(object)->data;
  G_OBJECT_CLASS(pellix_download_item_parent_class)->finalize(object);
}

static void pellix_download_item_class_init(PellixDownloadItemClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = pellix_download_item_finalize;
  // Carries no arguments: a handler reads the new state from the item it is called with.
  g_changed_signal = g_signal_new("changed", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0,
                                  nullptr, nullptr, nullptr, G_TYPE_NONE, 0);
}

static void pellix_download_item_init(PellixDownloadItem* item) {
  item->data = new pellix::browser::gtk::DownloadData();
}

namespace pellix::browser::gtk {

// The entry's own reference to the item, beside the one the store holds.
struct DownloadListItem {
  GObjectPtr<PellixDownloadItem> object;
};

// The bar of one window. The widgets belong to the window's tree and are only borrowed here;
// forget_bar() drops the record when the bar goes.
struct DownloadList::Bar {
  GtkWidget* widget;
  WebKitWebView* view;
  GtkWidget* button;
  GtkWidget* summary;
  GtkWidget* blocked;  // the box of icon and text
  GtkWidget* blocked_label;
  // The latest total reported for this view, not a sum kept here.
  int blocked_count = 0;
  // Set by the close button for this window alone; a new download in any window or a higher
  // blocked count clears it.
  bool dismissed = false;
};

namespace {

// How often a running download's row is redrawn.
constexpr gint64 kProgressInterval = 250 * G_TIME_SPAN_MILLISECOND;

DownloadData& data_of(gpointer item) {
  return *PELLIX_DOWNLOAD_ITEM(item)->data;
}

void install_style() {
  use_stylesheet(
      ".pellix-downloads-bar { padding: 2px 6px; border-top: 1px solid "
      "alpha(currentColor, 0.15); }"
      ".pellix-download-row { padding: 8px 10px; }"
      ".pellix-download-name { font-weight: bold; }");
}

// The count in the sentence the catalogue has for it.
std::string counted(int count, const char* pattern) {
  return text::fill(pattern, {std::to_string(count)});
}

// The widgets of one download's row in the list; the row owns them.
struct RowParts {
  GtkWidget* row;
  GtkWidget* name;
  GtkWidget* status;
  GtkWidget* progress;
  GtkWidget* cancel;
  GtkWidget* open;
  GtkWidget* show;
};

void update_row(PellixDownloadItem* item, const RowParts& parts) {
  const DownloadData& data = data_of(item);
  GtkWidget* row = parts.row;
  gtk_label_set_text(GTK_LABEL(parts.name), data.name.c_str());
  gtk_label_set_text(GTK_LABEL(parts.status), data.status.c_str());
  const bool running = data.state == DownloadState::kRunning;
  GtkWidget* progress = parts.progress;
  // The row's earlier state is read back from the widgets, so it has to be taken before the
  // visibility is set. New widgets count as visible, but a new row has no popover above it yet, so
  // the first call causes no resize.
  const bool was_running = gtk_widget_get_visible(progress);
  gtk_widget_set_visible(progress, running);
  if (running) {
    if (auto fraction = fraction_done(data.received, data.expected)) {
      gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(progress), *fraction);
    } else {
      // Without a known fraction the bar moves one step per update, so its motion shows that data
      // still arrives.
      gtk_progress_bar_pulse(GTK_PROGRESS_BAR(progress));
    }
  }
  gtk_widget_set_visible(parts.cancel, running && static_cast<bool>(data.cancel));
  const bool saved = data.state == DownloadState::kSaved;
  const bool was_saved = gtk_widget_get_visible(parts.open);
  gtk_widget_set_visible(parts.open, saved);
  gtk_widget_set_visible(parts.show, saved);
  // An open list takes its new size at once rather than scrolling the rows
  // that grew or shrank.
  GtkWidget* popover = gtk_widget_get_ancestor(row, GTK_TYPE_POPOVER);
  if (popover != nullptr && gtk_widget_get_visible(popover) &&
      (running != was_running || saved != was_saved)) {
    gtk_popover_present(GTK_POPOVER(popover));
  }
}

// The function is taken out of the item before it is called: a second click finds nothing, and the
// entry may clear the field or be destroyed during the call without destroying the function that
// is running.
void on_cancel(GtkButton*, gpointer item) {
  if (auto cancel = std::exchange(data_of(item).cancel, nullptr)) {
    cancel();
  }
}

// The list has done its part once a file is handed to the desktop.
void close_list(GtkButton* button) {
  if (GtkWidget* popover = gtk_widget_get_ancestor(GTK_WIDGET(button), GTK_TYPE_POPOVER)) {
    gtk_popover_popdown(GTK_POPOVER(popover));
  }
}

// The saved file only, with the desktop's application for its type.
void on_open(GtkButton* button, gpointer item) {
  const DownloadData& data = data_of(item);
  if (data.state != DownloadState::kSaved || data.file.empty()) {
    return;
  }
  GCharPtr uri(g_filename_to_uri(data.file.c_str(), nullptr, nullptr));
  // The conversion fails for a path that is not absolute; nothing is launched then, though the
  // list still closes.
  if (uri.get() != nullptr) {
    launch_default_handler(uri.get());
  }
  close_list(button);
}

// Hands over the folder that holds the file, so the file manager opens it without being told which
// file is meant.
void on_show_in_folder(GtkButton* button, gpointer item) {
  const DownloadData& data = data_of(item);
  if (data.state != DownloadState::kSaved || data.file.empty()) {
    return;
  }
  GCharPtr uri(g_filename_to_uri(data.file.parent_path().c_str(), nullptr, nullptr));
  if (uri.get() != nullptr) {
    launch_default_handler(uri.get());
  }
  close_list(button);
}

// The click handler holds its own reference to the item and releases it when the button goes, so
// the item stays valid for as long as it can be clicked.
GtkWidget* button_for(const char* mnemonic, GCallback handler, gpointer item) {
  GtkWidget* button = gtk_button_new_with_mnemonic(mnemonic);
  g_signal_connect_data(
      button, "clicked", handler, g_object_ref(item),
      [](gpointer data, GClosure*) { g_object_unref(data); }, static_cast<GConnectFlags>(0));
  return button;
}

// The list box of each window calls this for each item, so one download can have several rows,
// each with its own parts and its own handler.
GtkWidget* create_row(gpointer object, gpointer) {
  auto* item = PELLIX_DOWNLOAD_ITEM(object);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_widget_add_css_class(row, "pellix-download-row");
  GtkWidget* name = gtk_label_new(nullptr);
  gtk_widget_add_css_class(name, "pellix-download-name");
  gtk_label_set_xalign(GTK_LABEL(name), 0.0F);
  gtk_label_set_ellipsize(GTK_LABEL(name), PANGO_ELLIPSIZE_MIDDLE);
  gtk_box_append(GTK_BOX(row), name);
  GtkWidget* progress = gtk_progress_bar_new();
  gtk_box_append(GTK_BOX(row), progress);
  GtkWidget* status = gtk_label_new(nullptr);
  gtk_widget_add_css_class(status, "dim-label");
  gtk_label_set_xalign(GTK_LABEL(status), 0.0F);
  gtk_label_set_wrap(GTK_LABEL(status), TRUE);
  gtk_box_append(GTK_BOX(row), status);
  GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(buttons, GTK_ALIGN_END);
  GtkWidget* cancel = button_for(_("_Cancel"), G_CALLBACK(on_cancel), item);
  GtkWidget* open = button_for(_("_Open"), G_CALLBACK(on_open), item);
  GtkWidget* show = button_for(_("_Show in Folder"), G_CALLBACK(on_show_in_folder), item);
  gtk_box_append(GTK_BOX(buttons), cancel);
  gtk_box_append(GTK_BOX(buttons), show);
  gtk_box_append(GTK_BOX(buttons), open);
  gtk_box_append(GTK_BOX(row), buttons);
  auto* parts = new RowParts{row, name, status, progress, cancel, open, show};
  // Fills the row at once; the signal only tells of later changes.
  update_row(item, *parts);
  // The parts go with the handler, which goes with the row.
  GClosure* on_changed =
      g_cclosure_new(G_CALLBACK(+[](PellixDownloadItem* changed, gpointer data) {
                       update_row(changed, *static_cast<RowParts*>(data));
                     }),
                     parts, [](gpointer data, GClosure*) { delete static_cast<RowParts*>(data); });
  // Ties the handler to the row's life. The item outlives a closed window, and without this its
  // next change would write to widgets that no longer exist.
  g_object_watch_closure(G_OBJECT(row), on_changed);
  g_signal_connect_closure(item, "changed", on_changed, FALSE);
  // Made here rather than left to the list box, so that the row itself takes neither clicks nor
  // focus and only its buttons do.
  GtkWidget* list_row = gtk_list_box_row_new();
  gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(list_row), row);
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(list_row), FALSE);
  gtk_widget_set_focusable(list_row, FALSE);
  return list_row;
}

}  // namespace

DownloadList::DownloadList()
    : m_store(GObjectPtr<GListStore>::adopt(g_list_store_new(PELLIX_TYPE_DOWNLOAD_ITEM))) {}

DownloadList::~DownloadList() {
  // Bars of windows GTK has not finalized yet no longer tell this list.
  for (const Bar& bar : m_bars) {
    g_object_weak_unref(G_OBJECT(bar.widget), forget_bar, this);
  }
}

// Position 0 puts the newest download on top. A new one also brings back the bars the user had
// closed, in all windows.
void DownloadList::insert(DownloadListItem& item) {
  g_list_store_insert(m_store.get(), 0, item.object.get());
  for (auto& bar : m_bars) {
    bar.dismissed = false;
  }
  changed(item);
}

// To be called after the data is written: the rows and then the bars read it during this call.
void DownloadList::changed(DownloadListItem& item) {
  g_signal_emit(item.object.get(), g_changed_signal, 0);
  for (auto& bar : m_bars) {
    refresh_bar(bar);
  }
}

// What the bar's button says: the running downloads, else the last one.
std::string DownloadList::summary_text() const {
  const guint count = g_list_model_get_n_items(G_LIST_MODEL(m_store.get()));
  int running = 0;
  std::string first_running;
  for (guint i = 0; i < count; ++i) {
    // The model returns a new reference, which is adopted so that it is released on each pass.
    GObjectPtr<GObject> item =
        GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(G_LIST_MODEL(m_store.get()), i)));
    const DownloadData& data = data_of(item.get());
    if (data.state == DownloadState::kRunning) {
      // Only the first one found is kept, which is the newest because the store is filled from the
      // top.
      if (running++ == 0) {
        first_running = data.name + " \u2014 " + data.status;
      }
    }
  }
  // One running download gives its name and status, such as "report.pdf — Starting…"; three give
  // "3 downloads running"; with none running it is the plain word, whatever has finished.
  if (running == 1) {
    return first_running;
  }
  if (running > 1) {
    return counted(running, n_("{0} download running", "{0} downloads running",
                               static_cast<unsigned long>(running)));
  }
  return _("Downloads");
}

void DownloadList::refresh_bar(Bar& bar) const {
  // Finished downloads count too, so the button stays after the last one ends.
  const bool any = g_list_model_get_n_items(G_LIST_MODEL(m_store.get())) > 0;
  gtk_label_set_text(GTK_LABEL(bar.summary), summary_text().c_str());
  gtk_widget_set_visible(bar.button, any);
  if (bar.blocked_count > 0) {
    gtk_label_set_text(
        GTK_LABEL(bar.blocked_label),
        counted(bar.blocked_count, n_("{0} download blocked", "{0} downloads blocked",
                                      static_cast<unsigned long>(bar.blocked_count)))
            .c_str());
  }
  gtk_widget_set_visible(bar.blocked, bar.blocked_count > 0);
  // Alone in the bar, the count keeps to the left and the close button to
  // the right.
  gtk_widget_set_hexpand(bar.blocked, !any);
  // With no downloads and two blocked ones the bar shows the blocked count alone; with neither it
  // is hidden, as it is when dismissed.
  gtk_widget_set_visible(bar.widget, !bar.dismissed && (any || bar.blocked_count > 0));
}

// Called by GTK's object system while the bar is being destroyed, so its address is compared and
// nothing in it is used.
void DownloadList::forget_bar(gpointer self, GObject* gone) {
  std::erase_if(static_cast<DownloadList*>(self)->m_bars,
                [gone](const Bar& bar) { return G_OBJECT(bar.widget) == gone; });
}

// Null for a view whose bar is gone or was never made. The pointer leads into m_bars, so it is for
// use at once and not for keeping.
DownloadList::Bar* DownloadList::bar_of(WebKitWebView* view) {
  auto found = std::ranges::find_if(m_bars, [view](const Bar& bar) { return bar.view == view; });
  return found == m_bars.end() ? nullptr : &*found;
}

// The close button is the last child of its bar.
void DownloadList::on_close(GtkButton* button, gpointer self) {
  auto* list = static_cast<DownloadList*>(self);
  GtkWidget* widget = gtk_widget_get_parent(GTK_WIDGET(button));
  for (auto& known : list->m_bars) {
    if (known.widget == widget) {
      known.dismissed = true;
      list->refresh_bar(known);
    }
  }
}

DownloadListEntry::DownloadListEntry(DownloadList& list, std::string name,
                                     std::function<void()> cancel)
    : m_list(list),
      m_item(new DownloadListItem{GObjectPtr<PellixDownloadItem>::adopt(
          PELLIX_DOWNLOAD_ITEM(g_object_new(PELLIX_TYPE_DOWNLOAD_ITEM, nullptr)))}) {
  // Filled in before insert(), which makes the open windows build their rows from this data
  // straight away.
  DownloadData& data = data_of(m_item->object.get());
  data.name = std::move(name);
  data.cancel = std::move(cancel);
  data.status = _("Starting…");
  m_list.insert(*m_item);
}

DownloadListEntry::~DownloadListEntry() {
  DownloadData& data = data_of(m_item->object.get());
  // Cleared in each case, so that a row left in the list cannot call back into a download that no
  // longer exists.
  data.cancel = nullptr;
  if (data.state == DownloadState::kRunning) {
    // Gone with the process, or never finished: no longer cancellable.
    data.state = DownloadState::kCancelled;
    data.status = _("Cancelled");
    // Has to come before the delete below, which gives up the reference this call works with.
    m_list.changed(*m_item);
  }
  delete m_item;
}

void DownloadListEntry::progress(std::uint64_t received, std::uint64_t expected) {
  DownloadData& data = data_of(m_item->object.get());
  data.received = received;
  data.expected = expected;
  const gint64 now = g_get_monotonic_time();
  // Each report feeds the rate, even one that is not shown. The clock counts microseconds, so
  // 2,500,000 becomes 2.5 seconds.
  data.rate.sample(static_cast<double>(now) / G_TIME_SPAN_SECOND, received);
  // Limits the redrawing to one per 250 milliseconds: after an update at 1,000,000 microseconds, a
  // report at 1,200,000 is only recorded and one at 1,250,000 is shown.
  if (now - data.shown_at < kProgressInterval) {
    return;
  }
  data.shown_at = now;
  data.status = running_status_text(received, expected, data.rate.bytes_per_second());
  m_list.changed(*m_item);
}

// Takes the name from the file as it was saved, which may differ from the one the download began
// with. The size is the last one progress() was given, and the folder appears by its last part:
// "/home/user/Downloads/a.pdf" is "saved in Downloads".
void DownloadListEntry::saved(const std::filesystem::path& file) {
  DownloadData& data = data_of(m_item->object.get());
  data.state = DownloadState::kSaved;
  data.cancel = nullptr;
  data.file = file;
  data.name = file.filename().string();
  data.status = text::fill(_("{0} — saved in {1}"),
                           {size_text(data.received), file.parent_path().filename().string()});
  m_list.changed(*m_item);
}

// The reason goes into the status as it is given. With the state no longer running, the destructor
// leaves this text in place.
void DownloadListEntry::failed(const std::string& reason) {
  DownloadData& data = data_of(m_item->object.get());
  data.state = DownloadState::kFailed;
  data.cancel = nullptr;
  data.status = text::fill(_("Failed: {0}"), {reason});
  m_list.changed(*m_item);
}

void DownloadListEntry::cancelled() {
  DownloadData& data = data_of(m_item->object.get());
  data.state = DownloadState::kCancelled;
  data.cancel = nullptr;
  data.status = _("Cancelled");
  m_list.changed(*m_item);
}

// Wraps the content and a new bar in one box, which the caller places in the window. The list
// keeps only a record of the bar, and the same view finds it again in show_blocked().
GtkWidget* DownloadList::with_bar(GtkWidget* content, WebKitWebView* view) {
  install_style();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_vexpand(content, TRUE);
  gtk_box_append(GTK_BOX(box), content);

  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(bar, "pellix-downloads-bar");

  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_has_frame(GTK_MENU_BUTTON(button), FALSE);
  gtk_widget_set_hexpand(button, TRUE);
  gtk_widget_set_tooltip_text(button, _("Downloads"));
  GtkWidget* face = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_set_halign(face, GTK_ALIGN_START);
  gtk_box_append(GTK_BOX(face), gtk_image_new_from_icon_name("folder-download-symbolic"));
  GtkWidget* summary = gtk_label_new(_("Downloads"));
  gtk_label_set_ellipsize(GTK_LABEL(summary), PANGO_ELLIPSIZE_END);
  gtk_label_set_xalign(GTK_LABEL(summary), 0.0F);
  gtk_widget_set_hexpand(summary, TRUE);
  gtk_box_append(GTK_BOX(face), summary);
  gtk_menu_button_set_child(GTK_MENU_BUTTON(button), face);

  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  // Each window binds the same store, so a download started in one appears in all, with rows of
  // its own in each.
  gtk_list_box_bind_model(GTK_LIST_BOX(list), G_LIST_MODEL(m_store.get()), create_row, nullptr,
                          nullptr);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  // The list grows with its rows up to 420 pixels and scrolls beyond that; the width never
  // scrolls, so long names are shortened instead.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), 420);
  gtk_widget_set_size_request(scrolled, 380, -1);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), list);
  GtkWidget* popover = gtk_popover_new();
  gtk_popover_set_child(GTK_POPOVER(popover), scrolled);
  gtk_menu_button_set_popover(GTK_MENU_BUTTON(button), popover);
  gtk_box_append(GTK_BOX(bar), button);

  GtkWidget* blocked = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_append(GTK_BOX(blocked), gtk_image_new_from_icon_name("action-unavailable-symbolic"));
  GtkWidget* blocked_label = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(blocked_label), 0.0F);
  gtk_box_append(GTK_BOX(blocked), blocked_label);
  gtk_widget_set_tooltip_text(blocked,
                              _("The page tried to start downloads by itself after you refused "
                                "one, or while you were being asked; they were not saved."));
  gtk_widget_set_visible(blocked, FALSE);
  gtk_box_append(GTK_BOX(bar), blocked);

  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic");
  gtk_button_set_has_frame(GTK_BUTTON(close), FALSE);
  gtk_widget_set_tooltip_text(close, _("Hide"));
  // Has to stay a direct child of the bar: on_close() finds the bar as the button's parent.
  gtk_box_append(GTK_BOX(bar), close);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close), this);

  gtk_box_append(GTK_BOX(box), bar);
  m_bars.push_back(Bar{.widget = bar,
                       .view = view,
                       .button = button,
                       .summary = summary,
                       .blocked = blocked,
                       .blocked_label = blocked_label});
  // Removes the record when the window's widgets go; the list's destructor takes this back for the
  // bars that are left.
  g_object_weak_ref(G_OBJECT(bar), forget_bar, this);
  // Sets the first visibility: a window opened while downloads are listed shows its bar at once,
  // and otherwise it starts hidden.
  refresh_bar(m_bars.back());
  return box;
}

// The count is a total. Going from 2 to 3 brings a dismissed bar back, the same 3 again leaves it
// closed, and 0 hides the note. A view without a bar is ignored.
void DownloadList::show_blocked(WebKitWebView* view, int count) {
  if (Bar* bar = bar_of(view)) {
    if (count > bar->blocked_count) {
      bar->dismissed = false;
    }
    bar->blocked_count = count;
    refresh_bar(*bar);
  }
}

}  // namespace pellix::browser::gtk
