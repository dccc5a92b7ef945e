/*
 * Handles a download's files on disk, from the folder through a partial file to the finished name.
 * create_partial_file makes an empty file under a random name and, outside Windows, takes a lock
 * on it that the PartialFile holds. publish_download later moves the partial file to the first
 * free numbered name without replacing an existing file. remove_abandoned_partial_files uses name,
 * age and lock to tell leftovers from downloads still running. Platform differences sit mostly in
 * small helpers that report the system's error code, which the public functions turn into text.
 */
#include "platform/framework/download_files.h"

#include <cerrno>
#include <chrono>
#include <random>
#include <system_error>

#include "platform/framework/download_names.h"
#include "platform/system/os_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace pellix::framework {
namespace {

// Enough tries for a folder full of earlier copies of one invoice; past this
// something else is wrong and the user hears of it.
constexpr unsigned kMaxNumberedNames = 10000;
// Six characters out of 62 give about 56.8 billion suffixes, so even a second try is rare; the
// limit only keeps the loop finite.
constexpr int kMaxTemporaryTries = 100;

std::string random_suffix() {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // One generator for each thread, so concurrent downloads need no lock around it.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // The distribution includes both ends, hence the minus one: 62 characters give indexes 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix(6, ' ');
  for (char& c : suffix) {
    c = kAlphabet[pick(generator)];
  }
  return suffix;
}

// kTaken is kept apart from kFailed because it alone tells publish_download to try the next
// number.
enum class Rename { kDone, kTaken, kFailed };

#ifdef _WIN32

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

bool create_exclusive(const std::filesystem::path& path, int& error) {
  // CREATE_NEW makes the existence check and the creation one step, so two processes cannot both
  // obtain the same name.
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
  // These three codes can mean that the kernel or the file system lacks the no-replace flag, so
  // the link is tried instead. Other errors concern the move itself and are reported.
  if (error != EINVAL && error != ENOSYS && error != ENOTSUP) {
    return Rename::kFailed;
  }
  // The link step is what claims the name without replacing anything. Between it and the unlink
  // the file is reachable under both names.
  if (::link(from.c_str(), to.c_str()) != 0) {
    error = errno;
    return error == EEXIST ? Rename::kTaken : Rename::kFailed;
  }
  ::unlink(from.c_str());
  return Rename::kDone;
}

bool create_exclusive(const std::filesystem::path& path, int& error) {
  // O_EXCL makes the call fail if the name exists, even as a dangling symbolic link. Mode 0600
  // lets only the owner read or write the file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = errno;
    return false;
  }
  ::close(fd);
  return true;
}

bool already_exists(int error) {
  return error == EEXIST;
}

// The lock that marks a partial file as in use: an exclusive flock on an
// open descriptor, held until it is closed.
int lock_partial(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

#endif

// "<name>.XXXXXX.part" as create_partial_file makes them.
[[maybe_unused]] bool is_partial_name(std::string_view name) {
  constexpr std::string_view kSuffix = ".part";
  // The shortest match has 13 characters: one for the name, a dot, six random ones and ".part", as
  // in "a.Ab3xYz.part". The check also keeps the index arithmetic below from going under zero.
  if (!name.ends_with(kSuffix) || name.size() < kSuffix.size() + 8) {
    return false;
  }
  const std::string_view random = name.substr(name.size() - kSuffix.size() - 6, 6);
  if (name[name.size() - kSuffix.size() - 7] != '.') {
    return false;
  }
  for (char c : random) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string not_enough_space_text(std::string_view name) {
  return "The download of \"" + std::string(name) +
         "\" was stopped: the disk would be almost full.";
}

std::expected<void, std::string> ensure_download_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected(system::os_error_text(error));
  }
  // An existing path that is not a folder makes is_directory return false without setting an
  // error, so not_a_directory stands in for the missing code.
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

// Closing the descriptor releases the lock but leaves the file on disk. A lock of -1 means there
// is none to release.
PartialFile::~PartialFile() {
#ifndef _WIN32
  if (m_lock >= 0) {
    ::close(m_lock);
  }
#endif
  m_lock = -1;
}

std::expected<PartialFile, std::string> create_partial_file(const std::filesystem::path& folder,
                                                            std::string_view name) {
  int error = 0;
  for (int attempt = 0; attempt < kMaxTemporaryTries; ++attempt) {
    const std::filesystem::path path =
        folder / std::filesystem::path(std::string(name) + "." + random_suffix() + ".part");
    if (create_exclusive(path, error)) {
#ifdef _WIN32
      return PartialFile(path, -1);
#else
      // Locked at once; a cleanup elsewhere also spares files this young.
      return PartialFile(path, lock_partial(path));
#endif
    }
    // Only a name collision is worth another suffix. A missing folder or a denied permission would
    // fail the same way each time, so the loop ends and that error is reported.
    if (!already_exists(error)) {
      break;
    }
  }
  return std::unexpected(system::os_error_text(error));
}

void remove_abandoned_partial_files(const std::filesystem::path& folder,
                                    std::initializer_list<std::string_view> companion_suffixes) {
#ifdef _WIN32
  (void)folder;
  (void)companion_suffixes;
#else
  constexpr auto kYoungest = std::chrono::minutes(1);
  std::error_code error;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // is_regular_file follows symbolic links, so links need the separate test to be left alone.
    if (!is_partial_name(name) || !entry.is_regular_file(error) || entry.is_symlink(error)) {
      continue;
    }
    const auto written = entry.last_write_time(error);
    // Spares a file that has been created but not locked yet. One written 30 seconds ago is
    // skipped, as is one whose time lies in the future, since its age is negative.
    if (error || now - written < kYoungest) {
      continue;
    }
    // The lock is held until the partial file and its companions are gone, so a competing cleanup
    // cannot take the same file meanwhile. Companions are named by appending the suffix to the
    // full partial name.
    const int lock = lock_partial(entry.path());
    if (lock < 0) {
      continue;  // a running download's, or gone already
    }
    ::unlink(entry.path().c_str());
    for (auto suffix : companion_suffixes) {
      ::unlink((entry.path().string() + std::string(suffix)).c_str());
    }
    ::close(lock);
  }
#endif
}

// Tries the move itself and does not look for a free name first, since another process could take
// the name between look and move. The partial file must be on the folder's file system, because
// neither platform's call copies across volumes. On failure it stays where it was.
std::expected<std::filesystem::path, std::string> publish_download(
    const std::filesystem::path& partial, const std::filesystem::path& folder,
    std::string_view name) {
  int error = 0;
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
  // Reached only when every numbered name was taken, so the error says that the file exists.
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
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000.
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
#endif
}

}  // namespace pellix::framework
