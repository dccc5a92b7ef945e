#include "src/server/server_store.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/framework/paths.h"
#include "platform/text/utf8.h"
#include "src/server/whitespace.h"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace pellix {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kFileName = "server.json";
constexpr std::string_view kServerUrlKey = "serverUrl";

// ---------------------------------------------------------------------------
// Platform pieces: the environment, whole-file reads and atomic replacement.

#ifdef _WIN32

using OsCode = DWORD;
constexpr OsCode kNameTaken = ERROR_FILE_EXISTS;

std::optional<std::wstring> widen(std::string_view utf8) {
  if (utf8.empty()) {
    return std::wstring();
  }
  int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                 static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      wide.data(), size);
  return wide;
}

// The variable as UTF-8, or nothing when it is unset or not valid UTF-16 (an
// unpaired surrogate makes the strict conversion fail).
std::optional<std::string> read_environment(std::string_view name) {
  auto wide_name = widen(name);
  if (!wide_name) {
    return std::nullopt;
  }
  const wchar_t* value = _wgetenv(wide_name->c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  std::wstring_view wide(value);
  if (wide.empty()) {
    return std::string();
  }
  int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                                  static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    return std::nullopt;
  }
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), static_cast<int>(wide.size()),
                      utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::optional<std::string> read_whole_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return std::nullopt;
  }
  return text;
}

std::expected<void, OsCode> replace_file(const fs::path& target, const fs::path& temp,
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

std::optional<std::string> read_environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

// Only regular files are read: a FIFO or a device put in the file's place
// must not hang the start of the shell or feed it without end.
std::optional<std::string> read_whole_file(const fs::path& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return std::nullopt;
  }
  std::optional<std::string> result;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string text;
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
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return result;
}

// Writes `bytes` to the new file `temp`, makes them durable and renames the
// file over `target`, so that a crash or a full disk never leaves a
// half-written server.json behind.
std::expected<void, OsCode> replace_file(const fs::path& target, const fs::path& temp,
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
  int closed = close(fd);
  fd = -1;
  if (closed != 0) {
    return fail(errno);
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    return fail(errno);
  }
  temp_created = false;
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

// The system's message for an error code, then " (os error N)".
std::string os_error(OsCode code) {
  return std::system_category().message(static_cast<int>(code)) + " (os error " +
         std::to_string(code) + ")";
}

// A name for the temporary file next to server.json. It only has to differ
// from files already there; O_EXCL / CREATE_NEW catch a clash.
std::string temp_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t mix =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  mix ^= counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ULL;
#ifndef _WIN32
  mix ^= static_cast<std::uint64_t>(getpid()) << 40;
#endif
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += kAlphabet[mix % 36];
    mix /= 36;
  }
  return suffix;
}

// ---------------------------------------------------------------------------
// Reading a ServerConfig.

// A SAX reader for the record. The DOM parser would silently keep the last of
// two `serverUrl` members, and the record must reject that, so the members
// are seen one by one. Values under other keys are walked but not kept.
class ServerConfigReader {
 public:
  using string_t = Json::string_t;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using binary_t = Json::binary_t;

  bool null() { return value(Kind::kNull, nullptr); }
  bool boolean(bool) { return value(Kind::kOther, nullptr); }
  bool number_integer(number_integer_t) { return value(Kind::kOther, nullptr); }
  bool number_unsigned(number_unsigned_t) { return value(Kind::kOther, nullptr); }
  bool number_float(number_float_t, const string_t&) { return value(Kind::kOther, nullptr); }
  bool string(string_t& text) { return value(Kind::kString, &text); }
  bool binary(binary_t&) { return value(Kind::kOther, nullptr); }

  bool start_object(std::size_t) { return open(Shape::kObject); }
  bool start_array(std::size_t) { return open(Shape::kArray); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    if (m_depth == 1 && m_shape == Shape::kObject && name == kServerUrlKey) {
      if (m_seen_url) {
        return false;
      }
      m_seen_url = true;
      m_next_is_url = true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  // Valid only when parsing succeeded.
  std::optional<std::string> take_url() { return std::move(m_url); }

 private:
  enum class Kind { kNull, kString, kOther };
  enum class Shape { kNone, kObject, kArray };

  // Called for every value, before its depth is entered.
  bool value(Kind kind, string_t* text) {
    if (m_depth == 0) {
      // Only an object or an array can hold the record; open() handles those.
      return false;
    }
    if (m_depth != 1) {
      return true;
    }
    bool is_url = false;
    if (m_shape == Shape::kObject) {
      is_url = std::exchange(m_next_is_url, false);
    } else if (m_shape == Shape::kArray) {
      is_url = true;
      if (++m_array_elements > 1) {
        return false;
      }
    }
    if (!is_url) {
      return true;
    }
    switch (kind) {
      case Kind::kString:
        m_url = std::move(*text);
        return true;
      case Kind::kNull:
        m_url.reset();
        return true;
      case Kind::kOther:
        return false;
    }
    return false;
  }

  bool open(Shape shape) {
    if (m_depth == 0) {
      m_shape = shape;
    } else if (!value(Kind::kOther, nullptr)) {
      return false;
    }
    ++m_depth;
    return true;
  }

  bool close() {
    --m_depth;
    if (m_depth == 0 && m_shape == Shape::kArray && m_array_elements != 1) {
      return false;
    }
    return true;
  }

  std::size_t m_depth = 0;
  Shape m_shape = Shape::kNone;
  bool m_seen_url = false;
  bool m_next_is_url = false;
  std::size_t m_array_elements = 0;
  std::optional<std::string> m_url;
};

struct ServerConfig {
  std::optional<std::string> server_url;
};

std::optional<ServerConfig> read_server_config(std::string_view text) {
  // The JSON reader would skip a byte-order mark, and it takes a NUL byte for
  // the end of the input, which would hide whatever follows. Neither can
  // appear in valid JSON text.
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  ServerConfigReader reader;
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json,
                         /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    return std::nullopt;
  }
  return ServerConfig{reader.take_url()};
}

std::optional<std::string> non_blank(std::string_view text) {
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  return std::string(trimmed);
}

}  // namespace

std::expected<fs::path, std::string> server_config_path() {
  auto folder = framework::app_config_dir(kAppIdentifier);
  if (!folder) {
    return std::unexpected(std::move(folder.error()));
  }
  return *folder / kFileName;
}

std::optional<std::string> resolve_server_url() {
  if (auto value = read_environment(kServerUrlVariable); value && text::is_valid_utf8(*value)) {
    if (auto url = non_blank(*value)) {
      return url;
    }
  }
  auto path = server_config_path();
  if (!path) {
    return std::nullopt;
  }
  auto text = read_whole_file(*path);
  if (!text || !text::is_valid_utf8(*text)) {
    return std::nullopt;
  }
  auto config = read_server_config(*text);
  if (!config || !config->server_url) {
    return std::nullopt;
  }
  return non_blank(*config->server_url);
}

std::expected<void, std::string> save_server_config(std::string_view url) {
  auto path = server_config_path();
  if (!path) {
    return std::unexpected(std::move(path.error()));
  }
  fs::path folder = path->parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      return std::unexpected(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    }
  }

  // Normalised URLs are ASCII; replacing ill-formed UTF-8 only keeps the
  // writer from throwing on text that did not come that way.
  Json record = Json::object();
  record[std::string(kServerUrlKey)] = std::string(url);
  std::string bytes = record.dump(2, ' ', false, Json::error_handler_t::replace);

  std::expected<void, OsCode> written = std::unexpected(kNameTaken);
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path temp = *path;
    // Two appends: "." + std::string trips a false -Wrestrict in GCC 12 at -O3.
    temp += '.';
    temp += temp_suffix();
    bool temp_created = false;
    written = replace_file(*path, temp, bytes, temp_created);
    if (temp_created) {
      remove_temp(temp);
      break;
    }
    // Only a name another file already holds is worth another try.
    if (written.has_value() || written.error() != kNameTaken) {
      break;
    }
  }
  if (!written) {
    return std::unexpected(os_error(written.error()));
  }
  return {};
}

}  // namespace pellix
