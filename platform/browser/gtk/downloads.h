// Downloads: responses the web view does not show go to the user's download
// folder under a temporary name, take their final name only when complete,
// never replace a file, and are announced by a desktop notification.
#pragma once

#include <webkit/webkit.h>

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "platform/browser/download_ledger.h"
#include "platform/browser/gtk/download_list.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {
class GtkApp;
}  // namespace pellix::framework::gtk

namespace pellix::browser::gtk {

using framework::gtk::GtkApp;

class DownloadJob;

// Temporary files of downloads still running. A download the process does
// not live to finish leaves nothing behind either when the application ends
// normally.
class PartialFiles {
 public:
  // `ledger`, none when the state folder is unknown, outlives this.
  explicit PartialFiles(DownloadLedger* ledger) : m_ledger(ledger) {}
  ~PartialFiles();
  PartialFiles(const PartialFiles&) = delete;
  PartialFiles& operator=(const PartialFiles&) = delete;

  void add(const std::filesystem::path& path) { m_paths.insert(path); }
  // Deletes the file and forgets it.
  void remove(const std::filesystem::path& path);
  // The file is a download's own now.
  void forget(const std::filesystem::path& path);

 private:
  DownloadLedger* m_ledger;
  std::set<std::filesystem::path> m_paths;
};

// The application's downloads, owned by the GTK application: takes over the
// downloads of its network session (start_web_data must have run), adds the
// application action that opens the folder, and keeps the record of the
// temporary files and the jobs of the downloads under way until the
// application ends, after its windows.
class DownloadManager {
 public:
  explicit DownloadManager(GtkApp& app);
  ~DownloadManager();
  DownloadManager(const DownloadManager&) = delete;
  DownloadManager& operator=(const DownloadManager&) = delete;

  // The shell's record of its temporary files, in its state folder; none
  // when the folder is unknown.
  DownloadLedger* ledger() const { return m_ledger.get(); }
  PartialFiles& partial_files() { return m_partial_files; }
  // What the windows show of the downloads.
  DownloadList& list() { return m_list; }

  // A job has ended; it is freed here.
  void job_done(DownloadJob* job);

 private:
  static void on_download_started(WebKitNetworkSession*, WebKitDownload* download, gpointer self);

  GtkApp& m_app;
  GObjectPtr<WebKitNetworkSession> m_session;
  std::unique_ptr<DownloadLedger> m_ledger;
  // After the record, which it tells of the files it removes at the end.
  PartialFiles m_partial_files;
  // Before the jobs, whose entries in it go with them.
  DownloadList m_list;
  std::vector<std::unique_ptr<DownloadJob>> m_jobs;
};

}  // namespace pellix::browser::gtk
