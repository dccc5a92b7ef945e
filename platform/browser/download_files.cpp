/*
 * Takes a download's file from a random temporary name to its final one, through system calls that
 * refuse to replace an existing file. create_partial_file notes the name in the ledger when it has
 * one, creates the file and returns a PartialFile that owns its lock; publish_download later tries
 * the final name, then numbered ones. The platform helpers report failure as an int code (errno or
 * GetLastError), which becomes text only when a public function returns. The folder must exist
 * before either step, which ensure_download_folder sees to.
 */
#include "platform/browser/download_files.h"

#include <cerrno>
#include <random>
#include <system_error>

#include "platform/browser/download_names.h"
#include "platform/system/os_error.h"
#include "platform/text/i18n.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace pellix::browser {
namespace {

// Enough tries for a folder full of earlier copies of one invoice; past this
// something else is wrong and the user hears of it.
constexpr unsigned kMaxNumberedNames = 10000;
// Six characters out of 62 give about 56.8 billion suffixes, so a second try is already rare; the
// bound keeps the loop finite.
constexpr int kMaxTemporaryTries = 100;

std::string random_suffix() {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator per thread, seeded once, so that concurrent callers share no state and need no
  // lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both bounds are inclusive, hence size() - 1: the last valid index is 61.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix(6, ' ');
  for (char& c : suffix) {
    c = kAlphabet[pick(generator)];
  }
  return suffix;
}

// kTaken tells publish_download to go on to the next number, kFailed to give up: another name
// would not help.
enum class Rename { kDone, kTaken, kFailed };

#ifdef _WIN32

// Must be read straight after the failing call, as a later system call may overwrite the code.
int last_error() {
  return static_cast<int>(GetLastError());
}

// MoveFileExW without MOVEFILE_REPLACE_EXISTING never replaces a target.
Rename rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int& error) {
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) {
    return Rename::kDone;
  }
  error = last_error();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Rename::kTaken
                                                                     : Rename::kFailed;
}

// CREATE_NEW makes the existence check and the creation one step. The handle is closed at once, so
// on Windows nothing marks the file as in use.
bool create_exclusive(const std::filesystem::path& path, int& error) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = last_error();
    return false;
  }
  CloseHandle(handle);
  return true;
}

bool already_exists(int error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

#else

// renameat2 with RENAME_NOREPLACE where the file system has it; a hard link
// and an unlink where it does not (the link fails if the name is taken).
Rename rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                         int& error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return Rename::kDone;
  }
  error = errno;
  if (error == EEXIST) {
    return Rename::kTaken;
  }
  // These three codes mean that the kernel or the file system lacks the no-replace rename, so the
  // link is worth trying. Others, such as EACCES, are real failures.
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
    return Rename::kFailed;
  }
  if (::link(from.c_str(), to.c_str()) != 0) {
    error = errno;
    return error == EEXIST ? Rename::kTaken : Rename::kFailed;
  }
  ::unlink(from.c_str());
  return Rename::kDone;
}

bool already_exists(int error) {
  return error == EEXIST;
}

// Creates the file exclusively and keeps it open with an exclusive flock,
// the mark of a partial file in use, held until the descriptor is closed.
int create_locked(const std::filesystem::path& path, int& error) {
  // O_EXCL fails on a name that exists, and 0600 keeps the file to its owner. O_CLOEXEC matters
  // for the lock: a child program that inherited the descriptor would hold the flock after this
  // process closed its own.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  ::flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

#endif

}  // namespace

std::string not_enough_space_text(std::string_view name) {
  return text::fill(_("The download of \"{0}\" was stopped: the disk would be almost full."),
                    {name});
}

std::expected<void, std::string> ensure_download_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected(system::os_error_text(error));
  }
  // Asks what is really at the path. If the query itself failed its own error is reported,
  // otherwise "not a directory".
  if (!std::filesystem::is_directory(folder, error)) {
    return std::unexpected(
        system::os_error_text(error ? error : std::make_error_code(std::errc::not_a_directory)));
  }
  return {};
}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
  if (this != &other) {
    this->~PartialFile();
    m_path = std::move(other.m_path);
    m_lock = std::exchange(other.m_lock, -1);
  }
  return *this;
}

// Closing the descriptor releases the flock, but the file stays on disk: publishing or deleting it
// is up to the owner. A value of -1 means there is nothing to close, as on Windows or after a
// move.
PartialFile::~PartialFile() {
#ifndef _WIN32
  if (m_lock >= 0) {
    ::close(m_lock);
  }
#endif
  m_lock = -1;
}

std::expected<PartialFile, std::string> create_partial_file(const std::filesystem::path& folder,
                                                            std::string_view name,
                                                            DownloadLedger* ledger) {
  int error = 0;
  for (int attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
    const std::filesystem::path path =
        folder / std::filesystem::path(std::string(name) + "." + random_suffix() + ".part");
    // When the intent cannot be written, the ledger is given up for the remaining tries too, and
    // the download goes on unrecorded.
    if (ledger != nullptr && !ledger->record_intent(path)) {
      ledger = nullptr;
    }
#ifdef _WIN32
    const bool created = create_exclusive(path, error);
    const int lock = -1;
#else
    // Locked before it is identified: a cleanup in another launch spares a
    // file that a running download holds.
    const int lock = create_locked(path, error);
    const bool created = lock >= 0;
#endif
    // After a name clash the entry must go, since it names a file this call did not make.
    // record_identity runs only if the file was created.
    if (ledger != nullptr && (!created || !ledger->record_identity(path))) {
      ledger->forget(path);  // the name is someone else's, or cannot be told
    }
    if (created) {
      return PartialFile(path, lock);
    }
    // Only a name clash is cured by a new suffix; a full disk or a missing permission would fail
    // the same way again.
    if (!already_exists(error)) {
      break;
    }
  }
  return std::unexpected(system::os_error_text(error));
}

std::expected<std::filesystem::path, std::string> publish_download(
    const std::filesystem::path& partial, const std::filesystem::path& folder,
    std::string_view name) {
  int error = 0;
  // n = 0 is the plain name, so "report.pdf" is followed by "report (1).pdf" and at most "report
  // (9999).pdf". Trying the rename itself, rather than first looking for a free name, leaves no
  // gap in which another download could take it.
  for (unsigned n = 0; n < kMaxNumberedNames; ++n) {
    const std::filesystem::path target =
        folder / std::filesystem::path(numbered_download_name(name, n));
    switch (rename_no_replace(partial, target, error)) {
      case Rename::kDone:
        return target;
      case Rename::kTaken:
        continue;
      case Rename::kFailed:
        return std::unexpected(system::os_error_text(error));
    }
  }
  return std::unexpected(system::os_error_text(
#ifdef _WIN32
      ERROR_FILE_EXISTS
#else
      EEXIST
#endif
      ));
}

std::expected<std::uint64_t, std::string> available_space(const std::filesystem::path& path) {
#ifdef _WIN32
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) {
    return std::unexpected(system::os_error_text(last_error()));
  }
  return available.QuadPart;
#else
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) {
    return std::unexpected(system::os_error_text(errno));
  }
  // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize. The cast
  // comes first so that the product is made in 64 bits: 3,000,000 blocks of 4096 bytes are
  // 12,288,000,000, too many for 32.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
#endif
}

}  // namespace pellix::browser
