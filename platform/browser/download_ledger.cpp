/*
 * Keeps a JSON list of temporary download files and uses it to delete those that a dead process
 * left behind. Each change goes through change_entries, which locks, reads the whole list, edits
 * it in memory and writes it back. An entry starts as a path and a time, gains a device and inode
 * once the file exists, and leaves through forget or remove_leftovers. judge_leftover makes the
 * decision from plain values, without touching the disk, while remove_leftovers gathers the facts
 * and acts on them. Doubt is settled in favour of leaving a file alone.
 */
#include "platform/browser/download_ledger.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/system/files.h"
#include "platform/system/os_error.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace pellix::browser {
namespace {

using Json = nlohmann::json;

// Written by ledger_text and demanded by parse_ledger. A ledger with another version reads as
// empty, and the next change writes over it.
constexpr int kVersion = 1;
// A ledger larger than this is not the shell's: a few hundred bytes per
// download that is running or was cut off.
constexpr std::size_t kMaxLedgerBytes = 1024 * 1024;
// File times may be coarser than the clock the entry was stamped with.
constexpr std::int64_t kClockSlack = 2;

// Wall-clock time, because it is compared with the modification times of files.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

#ifndef _WIN32

std::int64_t seconds_of(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

// stat data cannot tell whether a file is locked, so in_use starts false; remove_leftovers sets it
// after trying the lock.
FoundFile found_from(const struct stat& info) {
  return FoundFile{.regular = S_ISREG(info.st_mode),
                   .device = static_cast<std::uint64_t>(info.st_dev),
                   .inode = static_cast<std::uint64_t>(info.st_ino),
                   .size = static_cast<std::uint64_t>(info.st_size),
                   .modified = seconds_of(info),
                   .in_use = false};
}

// Every change to the ledger is read, changed and written under this lock,
// so that two launches downloading at once lose none of each other's
// entries. Held until the object goes.
class LedgerLock {
 public:
  // The lock sits on a separate file because write_entries may delete the ledger, and a lock on a
  // deleted file would not exclude a launch that opens its successor. The call waits for its turn
  // rather than failing.
  explicit LedgerLock(const std::filesystem::path& ledger) {
    const std::string path = ledger.string() + ".lock";
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd >= 0) {
      ::flock(m_fd, LOCK_EX);
    }
  }
  // Closing releases the lock. The ".lock" file stays, since deleting it could leave two launches
  // holding locks on different files of the same name.
  ~LedgerLock() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  // A copy would close the same descriptor a second time.
  LedgerLock(const LedgerLock&) = delete;
  LedgerLock& operator=(const LedgerLock&) = delete;

 private:
  int m_fd = -1;
};

#else

// Takes no lock; it exists so that change_entries reads the same on both platforms.
class LedgerLock {
 public:
  explicit LedgerLock(const std::filesystem::path&) {}
};

#endif

// A failed read counts as an empty ledger, so the first change can start without a file.
std::vector<LedgerEntry> read_entries(const std::filesystem::path& file) {
  auto text = system::read_regular_file(file, kMaxLedgerBytes);
  return text ? parse_ledger(*text) : std::vector<LedgerEntry>{};
}

std::expected<void, std::string> write_entries(const std::filesystem::path& file,
                                               const std::vector<LedgerEntry>& entries) {
  // An empty list is stored as no file at all, which lets remove_leftovers stop early. Removing a
  // file that is already missing is not an error.
  if (entries.empty()) {
    std::error_code error;
    std::filesystem::remove(file, error);
    if (error) {
      return std::unexpected(system::os_error_text(error));
    }
    return {};
  }
  return system::replace_file(file, ledger_text(entries));
}

// Runs `change` on the entries under the lock and writes them back.
template <typename Change>
std::expected<void, std::string> change_entries(const std::filesystem::path& file, Change change) {
  std::error_code error;
  // The folder comes first because the lock file is created in it too.
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) {
    return std::unexpected(system::os_error_text(error));
  }
  LedgerLock lock(file);
  // Read only once the lock is held: if two launches both read before either wrote, one adding A
  // and the other B, the later write would lose the first entry. The lock goes on return, after
  // the write.
  std::vector<LedgerEntry> entries = read_entries(file);
  change(entries);
  return write_entries(file, entries);
}

void drop(std::vector<LedgerEntry>& entries, const std::string& path) {
  std::erase_if(entries, [&](const LedgerEntry& entry) { return entry.path == path; });
}

}  // namespace

std::string ledger_text(const std::vector<LedgerEntry>& entries) {
  Json partials = Json::array();
  for (const auto& entry : entries) {
    Json item = {{"path", entry.path}, {"created", entry.created}};
    // Left out until known: parse_ledger takes the presence of both keys as the identified flag.
    if (entry.identified) {
      item["device"] = entry.device;
      item["inode"] = entry.inode;
    }
    partials.push_back(std::move(item));
  }
  return Json{{"version", kVersion}, {"partials", std::move(partials)}}.dump(2) + "\n";
}

std::vector<LedgerEntry> parse_ledger(std::string_view text) {
  const Json json = Json::parse(text, nullptr, false);
  // The parser is told not to throw, so broken text yields a value that is no object. That test
  // must come first, as value() throws on anything else.
  if (!json.is_object() || json.value("version", Json()) != Json(kVersion) ||
      !json.contains("partials") || !json["partials"].is_array()) {
    return {};
  }
  std::vector<LedgerEntry> entries;
  for (const Json& item : json["partials"]) {
    // One malformed entry discards the whole list, here and in the checks below, rather than
    // trusting the rest of a damaged file.
    if (!item.is_object() || !item.contains("path") || !item["path"].is_string() ||
        !item.contains("created") || !item["created"].is_number_integer()) {
      return {};
    }
    LedgerEntry entry{.path = item["path"].get<std::string>(),
                      .created = item["created"].get<std::int64_t>()};
    // A relative path would lead to a different file depending on the working directory of the
    // launch that reads it.
    if (entry.path.empty() || !std::filesystem::path(entry.path).is_absolute()) {
      return {};
    }
    const bool has_device = item.contains("device");
    const bool has_inode = item.contains("inode");
    if (has_device != has_inode) {
      return {};
    }
    if (has_device) {
      // A negative number would turn into a huge unsigned one on conversion, so it is refused.
      if (!item["device"].is_number_unsigned() || !item["inode"].is_number_unsigned()) {
        return {};
      }
      entry.identified = true;
      entry.device = item["device"].get<std::uint64_t>();
      entry.inode = item["inode"].get<std::uint64_t>();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

Leftover judge_leftover(const LedgerEntry& entry, const std::optional<FoundFile>& found) {
  if (!found || !found->regular) {
    return Leftover::kForget;
  }
  // With an identity on record, size and time no longer count: the file has normally grown since.
  if (entry.identified) {
    if (found->device != entry.device || found->inode != entry.inode) {
      // With created = 1000, an empty file modified at 998 still passes (998 + 2 is not below
      // 1000), while one from 997 is taken for an older file and left alone.
      return Leftover::kForget;
    }
  } else if (found->size != 0 || found->modified + kClockSlack < entry.created) {
    return Leftover::kForget;
  }
  // Asked last, so that a stranger's locked file is forgotten rather than kept on the list. An
  // empty file that is locked but not yet identified is kept.
  return found->in_use ? Leftover::kKeep : Leftover::kRemove;
}

// Finds nothing on Windows, so record_identity fails there and create_partial_file takes the entry
// out again.
std::optional<FoundFile> find_file(const std::filesystem::path& path) {
#ifdef _WIN32
  (void)path;
  return std::nullopt;
#else
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return found_from(info);
#endif
}

std::expected<void, std::string> DownloadLedger::record_intent(const std::filesystem::path& path) {
  return change_entries(m_file, [&](std::vector<LedgerEntry>& entries) {
    // An older entry for this path may carry another file's inode; dropping it keeps one entry per
    // path.
    drop(entries, path.string());
    entries.push_back(LedgerEntry{.path = path.string(), .created = now_seconds()});
  });
}

std::expected<void, std::string> DownloadLedger::record_identity(
    const std::filesystem::path& path) {
  // Needs the file to exist already, so it must follow the creation.
  auto found = find_file(path);
  if (!found || !found->regular) {
    return std::unexpected(
        system::os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  return change_entries(m_file, [&](std::vector<LedgerEntry>& entries) {
    for (auto& entry : entries) {
      if (entry.path == path.string()) {
        entry.identified = true;
        entry.device = found->device;
        entry.inode = found->inode;
        return;
      }
    }
  });
}

// The result is ignored because a stale entry does little harm: once its path is gone, the next
// remove_leftovers drops it.
void DownloadLedger::forget(const std::filesystem::path& path) {
  (void)change_entries(m_file,
                       [&](std::vector<LedgerEntry>& entries) { drop(entries, path.string()); });
}

// Reads without the lock, so another launch may change the ledger right after.
std::vector<LedgerEntry> DownloadLedger::entries() const {
  return read_entries(m_file);
}

void DownloadLedger::remove_leftovers(std::initializer_list<std::string_view> companion_suffixes) {
#ifdef _WIN32
  (void)companion_suffixes;
#else
  std::error_code error;
  // Without this test, change_entries would create the folder and the lock file just to find
  // nothing to do.
  if (!std::filesystem::exists(m_file, error)) {
    return;
  }
  (void)change_entries(m_file, [&](std::vector<LedgerEntry>& entries) {
    std::erase_if(entries, [&](const LedgerEntry& entry) {
      // Opened without following a link and locked: a running download
      // holds its file locked, and the checks below are made on the very
      // file that would be removed.
      const int fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      // O_NONBLOCK above keeps the open from hanging on a named pipe. The three codes here mean
      // the path is gone, is now a link, or runs through something that is no folder, so the entry
      // is dropped. Others, such as EACCES, prove nothing, and the entry waits for a later pass.
      if (fd < 0) {
        return errno == ENOENT || errno == ELOOP || errno == ENOTDIR;
      }
      struct stat info {};
      std::optional<FoundFile> found;
      if (::fstat(fd, &info) == 0) {
        found = found_from(info);
        // Failing to get the lock means a running download has it. If it is obtained, it is held
        // until the close below, through the checks and the removal.
        found->in_use = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
      }
      const Leftover verdict = judge_leftover(entry, found);
      if (verdict == Leftover::kRemove) {
        // The name must still lead to the file checked.
        struct stat now {};
        if (::lstat(entry.path.c_str(), &now) == 0 && now.st_dev == info.st_dev &&
            now.st_ino == info.st_ino) {
          ::unlink(entry.path.c_str());
        }
        // With a suffix ".data", "/d/a.part" has the companion "/d/a.part.data". No inode was
        // recorded for it, so file type, device and time have to do.
        for (auto suffix : companion_suffixes) {
          const std::string companion = entry.path + std::string(suffix);
          struct stat beside {};
          if (::lstat(companion.c_str(), &beside) == 0 && S_ISREG(beside.st_mode) &&
              beside.st_dev == info.st_dev && seconds_of(beside) + kClockSlack >= entry.created) {
            ::unlink(companion.c_str());
          }
        }
      }
      ::close(fd);
      // True erases the entry: both a removed file and a forgotten one leave the list.
      return verdict != Leftover::kKeep;
    });
  });
#endif
}

}  // namespace pellix::browser
