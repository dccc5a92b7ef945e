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

namespace pellix::browser::gtk {

struct DownloadListItem;

// One download in the list. Its job reports to it; the list keeps it for the
// rest of the run once the download is over.
class DownloadListEntry {
 public:
  // Adds a running download; `cancel` stops it (the person pressed Cancel).
  DownloadListEntry(std::string name, std::function<void()> cancel);
  ~DownloadListEntry();
  DownloadListEntry(const DownloadListEntry&) = delete;
  DownloadListEntry& operator=(const DownloadListEntry&) = delete;

  void progress(std::uint64_t received, std::uint64_t expected);
  void saved(const std::filesystem::path& file);
  void failed(const std::string& reason);
  void cancelled();

 private:
  DownloadListItem* m_item;
};

// `content` with the downloads bar of `view`'s window below it. The bar is
// hidden until the run has a download or the page had one refused.
GtkWidget* with_downloads_bar(GtkWidget* content, WebKitWebView* view);

// How many downloads the page in `view` was refused without asking.
void show_blocked_downloads(WebKitWebView* view, int count);

}  // namespace pellix::browser::gtk
