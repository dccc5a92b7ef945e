/*
 * Keeps a parsed certificate database and the verdicts drawn from it in step with one file on
 * disk. watch() and both lookups go through refresh(), which compares the file's metadata with
 * what it last saw; a difference drops the old results and starts a parse on another thread.
 * database() later collects that parse from the future, while verdict() needs only the map.
 */
#include "platform/browser/gtk/company_authority.h"

#include <sys/stat.h>

#include <utility>

namespace pellix::browser::gtk {
namespace {

// Far more than a company's bundle of authorities ever holds.
constexpr off_t kMaxFileBytes = 16 * 1024 * 1024;

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

GObjectPtr<GTlsDatabase> read_authority(const std::filesystem::path& file) {
  GError* error = nullptr;
  GTlsDatabase* database = g_tls_file_database_new(file.c_str(), &error);
  if (error != nullptr) {
    g_error_free(error);
  }
  return GObjectPtr<GTlsDatabase>::adopt(database);
}

}  // namespace

CompanyAuthority::~CompanyAuthority() {
  if (m_reading.valid()) {
    m_reading.wait();
  }
}

void CompanyAuthority::watch(std::filesystem::path file) {
  m_file = std::move(file);
  m_identity = FileIdentity{};
  m_database = GObjectPtr<GTlsDatabase>();
  m_verdicts.clear();
  refresh();
}

// A missing file and one that is not regular both give the default identity, so neither counts as
// a change from the other.
CompanyAuthority::FileIdentity CompanyAuthority::identify(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return {};
  }
  return FileIdentity{true,
                      status.st_dev,
                      status.st_ino,
                      status.st_size,
                      nanoseconds(status.st_mtim),
                      nanoseconds(status.st_ctim)};
}

void CompanyAuthority::refresh() {
  if (m_file.empty()) {
    return;
  }
  FileIdentity now = identify(m_file);
  if (now == m_identity) {
    return;
  }
  // Recorded before the read, so a file that fails to parse is not tried again until its metadata
  // changes.
  m_identity = now;
  m_verdicts.clear();
  if (m_reading.valid()) {
    m_reading.wait();  // the read of an older file is of no use any more
  }
  m_reading = {};
  m_database = GObjectPtr<GTlsDatabase>();
  if (!now.exists || now.size <= 0 || now.size > kMaxFileBytes) {
    return;
  }
  m_reading = std::async(std::launch::async, [file = m_file] { return read_authority(file); });
}

GTlsDatabase* CompanyAuthority::database() {
  refresh();
  // get() empties the future, so a finished read is collected once and later calls return the kept
  // database.
  if (m_reading.valid()) {
    m_database = m_reading.get();
  }
  return m_database.get();
}

CompanyAuthority::Verdict CompanyAuthority::verdict(const std::string& host,
                                                    const std::string& fingerprint) {
  // First, so that a verdict from an older file is gone before the lookup.
  refresh();
  auto found = m_verdicts.find(host + " " + fingerprint);
  return found != m_verdicts.end() ? found->second : Verdict::kUnknown;
}

void CompanyAuthority::remember(const std::string& host, const std::string& fingerprint,
                                Verdict verdict) {
  m_verdicts[host + " " + fingerprint] = verdict;
}

}  // namespace pellix::browser::gtk
