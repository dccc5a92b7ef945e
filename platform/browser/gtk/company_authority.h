// A company's own certificate authority file, as the web view's trust uses
// it: read and parsed once, on a worker thread, and again only when the
// file has changed (another inode, size or modification time), with the
// verdict for each certificate on each host remembered until then. A page
// of a thousand images from a host the authority does not vouch for costs
// one check, not a thousand reads of the file on the UI thread.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <string>

#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {

class CompanyAuthority {
 public:
  CompanyAuthority() = default;
  CompanyAuthority(const CompanyAuthority&) = delete;
  CompanyAuthority& operator=(const CompanyAuthority&) = delete;
  ~CompanyAuthority();

  // Watches `file` from now on and starts reading it in the background.
  void watch(std::filesystem::path file);

  // The parsed file as it is now, or null when there is none, it is not a
  // regular file of a sane size or it does not parse. A look at the file's
  // metadata tells whether it changed; a changed file is read again. Waits
  // only when the read of the file as it is now is still under way.
  GTlsDatabase* database();

  enum class Verdict { kUnknown, kVouched, kRefused };
  // What the file as it is now said of the certificate (by fingerprint) on
  // the host; forgotten when the file changes.
  Verdict verdict(const std::string& host, const std::string& fingerprint);
  void remember(const std::string& host, const std::string& fingerprint, Verdict verdict);

 private:
  struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };

  static FileIdentity identify(const std::filesystem::path& file);
  void refresh();

  std::filesystem::path m_file;
  FileIdentity m_identity;  // of the file as last read, or being read
  std::future<GObjectPtr<GTlsDatabase>> m_reading;
  GObjectPtr<GTlsDatabase> m_database;
  std::map<std::string, Verdict> m_verdicts;  // by host + " " + fingerprint
};

}  // namespace pellix::browser::gtk
