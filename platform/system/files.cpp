#include "platform/system/files.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>

#include "platform/system/os_error.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace pellix::system {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSuffixLength = 8;
constexpr std::string_view kSuffixAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

// A name for the temporary file. It only has to differ from files already
// there; exclusive creation catches a clash.
std::string temp_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t mix =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  mix ^= counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ULL;
#ifdef _WIN32
  mix ^= static_cast<std::uint64_t>(GetCurrentProcessId()) << 40;
#else
  mix ^= static_cast<std::uint64_t>(getpid()) << 40;
#endif
  std::string suffix;
  for (std::size_t i = 0; i < kSuffixLength; ++i) {
    suffix += kSuffixAlphabet[mix % kSuffixAlphabet.size()];
    mix /= kSuffixAlphabet.size();
  }
  return suffix;
}

// Whether `name` is "<target>.XXXXXXXX" as temp_suffix makes them.
bool is_temp_name(std::string_view name, std::string_view target) {
  if (name.size() != target.size() + 1 + kSuffixLength || !name.starts_with(target) ||
      name[target.size()] != '.') {
    return false;
  }
  return name.substr(target.size() + 1).find_first_not_of(kSuffixAlphabet) ==
         std::string_view::npos;
}

#ifdef _WIN32

using OsCode = DWORD;
constexpr OsCode kNameTaken = ERROR_FILE_EXISTS;
constexpr OsCode kTempGone = ERROR_FILE_NOT_FOUND;

// A writer holds its temporary file open without sharing until the rename,
// so only a file whose writer is gone can be deleted.
void remove_if_abandoned(const fs::path& temp) {
  DeleteFileW(temp.c_str());
}

std::expected<void, OsCode> write_and_rename(const fs::path& target, const fs::path& temp,
                                             std::string_view bytes, bool& temp_created) {
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(GetLastError());
  }
  temp_created = true;
  auto fail = [&](OsCode code) {
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
    }
    return std::unexpected(code);
  };
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      return fail(GetLastError());
    }
    bytes.remove_prefix(written);
  }
  if (!FlushFileBuffers(file)) {
    return fail(GetLastError());
  }
  BOOL closed = CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  if (!closed) {
    return fail(GetLastError());
  }
  if (!MoveFileExW(temp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(GetLastError());
  }
  temp_created = false;
  return {};
}

void remove_temp(const fs::path& temp) {
  DeleteFileW(temp.c_str());
}

#else

using OsCode = int;
constexpr OsCode kNameTaken = EEXIST;
constexpr OsCode kTempGone = ENOENT;

// A writer holds a lock on its temporary file until the rename; the kernel
// drops it when the writer dies, however it dies. A file nobody holds is a
// leftover. (A writer that has created its file but not yet locked it may
// lose it here; its rename then fails with ENOENT and it starts again.)
void remove_if_abandoned(const fs::path& temp) {
  int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
    unlink(temp.c_str());
  }
  close(fd);
}

std::expected<void, OsCode> write_and_rename(const fs::path& target, const fs::path& temp,
                                             std::string_view bytes, bool& temp_created) {
  // O_EXCL: never write through a file or link that someone else put there.
  // Mode 0666 leaves the permissions to the user's umask, as for any file.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    return std::unexpected(errno);
  }
  temp_created = true;
  auto fail = [&](OsCode code) {
    if (fd >= 0) {
      close(fd);
    }
    return std::unexpected(code);
  };
  if (flock(fd, LOCK_EX) != 0) {
    return fail(errno);
  }
  while (!bytes.empty()) {
    ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put < 0) {
      return fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  if (fsync(fd) != 0) {
    return fail(errno);
  }
  // The lock stays until the rename: closing first would let another save
  // take the finished file for a leftover.
  if (rename(temp.c_str(), target.c_str()) != 0) {
    return fail(errno);
  }
  temp_created = false;
  int closed = close(fd);
  fd = -1;
  if (closed != 0 && errno != EINTR) {
    return fail(errno);
  }
  // Make the rename itself durable. The new content is already in place, so
  // a folder that cannot be synced (some file systems refuse) is no failure.
  fs::path folder = target.parent_path();
  int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return {};
}

void remove_temp(const fs::path& temp) {
  unlink(temp.c_str());
}

#endif

void remove_leftovers(const fs::path& target) {
  const std::string name = target.filename().string();
  fs::path folder = target.parent_path();
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (is_temp_name(it->path().filename().string(), name)) {
      remove_if_abandoned(it->path());
    }
  }
}

}  // namespace

std::expected<std::string, ReadFailure> read_regular_file(const fs::path& path,
                                                          std::size_t max_bytes) {
#ifdef _WIN32
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(ReadFailure::kUnavailable);
  }
  std::expected<std::string, ReadFailure> result = std::unexpected(ReadFailure::kUnavailable);
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result = std::unexpected(ReadFailure::kNotRegular);
  } else if (GetFileSizeEx(file, &size)) {
    if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
      result = std::unexpected(ReadFailure::kTooLarge);
    } else {
      std::string text;
      char buffer[16384];
      for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
          break;
        }
        if (got == 0) {
          result = std::move(text);
          break;
        }
        if (text.size() + got > max_bytes) {
          result = std::unexpected(ReadFailure::kTooLarge);
          break;
        }
        text.append(buffer, got);
      }
    }
  }
  CloseHandle(file);
  return result;
#else
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return std::unexpected(ReadFailure::kUnavailable);
  }
  std::expected<std::string, ReadFailure> result = std::unexpected(ReadFailure::kUnavailable);
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    result = std::unexpected(ReadFailure::kUnavailable);
  } else if (!S_ISREG(info.st_mode)) {
    result = std::unexpected(ReadFailure::kNotRegular);
  } else if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    result = std::unexpected(ReadFailure::kTooLarge);
  } else {
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16384];
    for (;;) {
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got < 0) {
        break;
      }
      if (got == 0) {
        result = std::move(text);
        break;
      }
      // The file may grow while it is read.
      if (text.size() + static_cast<std::size_t>(got) > max_bytes) {
        result = std::unexpected(ReadFailure::kTooLarge);
        break;
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return result;
#endif
}

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view bytes) {
  remove_leftovers(path);
  std::expected<void, OsCode> written = std::unexpected(kNameTaken);
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temp = path;
    temp += "." + temp_suffix();
    bool temp_created = false;
    written = write_and_rename(path, temp, bytes, temp_created);
    if (temp_created) {
      remove_temp(temp);
    }
    // Worth another try: a name another file already holds, or a temporary
    // file another save took for a leftover before this one locked it.
    if (written.has_value() ||
        (written.error() != kNameTaken && !(temp_created && written.error() == kTempGone))) {
      break;
    }
  }
  if (!written) {
    return std::unexpected(os_error_text(static_cast<int>(written.error())));
  }
  return {};
}

}  // namespace pellix::system
