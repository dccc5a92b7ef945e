// The downloads of this run as the window shows them: a bar below the page
// with a button whose popover lists each download (name, progress, speed or
// time left, Cancel while it runs, Open and Show in Folder once saved), and
// how many downloads the page was refused without a question.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {

struct DownloadListItem;
class DownloadListEntry;

// The application's list of downloads and the bars of its windows, owned by
// the downloads manager: every window shows the same downloads, each with
// its own count of refused ones.
class DownloadList {
 public:
  DownloadList();
  ~DownloadList();
  DownloadList(const DownloadList&) = delete;
  DownloadList& operator=(const DownloadList&) = delete;

  // `content` with the downloads bar of `view`'s window below it. The bar is
  // hidden until the run has a download or the page had one refused.
  GtkWidget* with_bar(GtkWidget* content, WebKitWebView* view);

  // How many downloads the page in `view` was refused without asking.
  void show_blocked(WebKitWebView* view, int count);

 private:
  friend class DownloadListEntry;
  struct Bar;

  void insert(DownloadListItem& item);
  // An item's row and every bar tell what it says now.
  void changed(DownloadListItem& item);
  std::string summary_text() const;
  void refresh_bar(Bar& bar) const;
  Bar* bar_of(WebKitWebView* view);
  static void forget_bar(gpointer self, GObject* gone);
  static void on_close(GtkButton* button, gpointer self);

  GObjectPtr<GListStore> m_store;
  // One per window; forgotten when its window goes.
  std::vector<Bar> m_bars;
};

// One download in the list. Its job reports to it; the list keeps it for the
// rest of the run once the download is over.
class DownloadListEntry {
 public:
  // Adds a running download to `list`, which outlives this; `cancel` stops
  // it (the person pressed Cancel).
  DownloadListEntry(DownloadList& list, std::string name, std::function<void()> cancel);
  ~DownloadListEntry();
  DownloadListEntry(const DownloadListEntry&) = delete;
  DownloadListEntry& operator=(const DownloadListEntry&) = delete;

  void progress(std::uint64_t received, std::uint64_t expected);
  void saved(const std::filesystem::path& file);
  void failed(const std::string& reason);
  void cancelled();

 private:
  DownloadList& m_list;
  DownloadListItem* m_item;
};

}  // namespace pellix::browser::gtk
