#include "platform/updater/install.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/system/os_error.h"
#include "platform/updater/base64.h"

#ifndef _WIN32
#include <unistd.h>
#else
#include <io.h>
#endif

namespace pellix::updater {
namespace {

// The C library's errno codes, whose texts are the generic ones on every
// system (on Windows they are not Win32 codes).
std::string errno_text(int code) {
  return system::os_error_text(std::error_code(code, std::generic_category()));
}

std::string exists_text() {
  return errno_text(EEXIST);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// Writes a new file (never an existing one) with owner-only access.
std::expected<void, std::string> write_new_file(const std::filesystem::path& path,
                                                std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
  int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
  if (fd < 0) {
    return std::unexpected(errno_text(errno));
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - written, 1 << 30);
#ifdef _WIN32
    auto n = _write(fd, bytes.data() + written, static_cast<unsigned>(chunk));
#else
    auto n = ::write(fd, bytes.data() + written, chunk);
#endif
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      int error = errno;
#ifdef _WIN32
      _close(fd);
#else
      ::close(fd);
#endif
      return std::unexpected(errno_text(error));
    }
    written += static_cast<std::size_t>(n);
  }
#ifdef _WIN32
  if (_close(fd) != 0) {
#else
  if (::close(fd) != 0) {
#endif
    return std::unexpected(errno_text(errno));
  }
  return {};
}

std::expected<void, std::string> make_private_dir(const std::filesystem::path& path) {
#ifdef _WIN32
  std::error_code error;
  if (!std::filesystem::create_directory(path, error)) {
    return std::unexpected(error ? system::os_error_text(error) : exists_text());
  }
#else
  if (::mkdir(path.c_str(), 0700) != 0) {
    return std::unexpected(errno_text(errno));
  }
#endif
  return {};
}

// An entry name that stays inside the extraction folder: relative, no drive,
// no "..", no empty name. Both separators count, as Windows reads them.
bool stays_inside(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    return false;
  }
  if (name.front() == '/' || name.front() == '\\') {
    return false;
  }
  if (name.size() >= 2 && name[1] == ':') {
    return false;
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    std::string_view part =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") {
      return false;
    }
    if (end == std::string_view::npos) {
      break;
    }
    start = end + 1;
  }
  return true;
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string zip_text(zip_error_t* error) {
  return std::string("invalid update archive: ") + zip_error_strerror(error);
}

}  // namespace

std::string random_suffix() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  ensure_sodium();
  std::string out;
  for (int i = 0; i < 6; ++i) {
    out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
  }
  return out;
}

std::expected<std::filesystem::path, std::string> extract_archive(
    std::span<const std::uint8_t> bytes, const std::filesystem::path& folder) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) {
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    std::string text = zip_text(&error);
    zip_error_fini(&error);
    return std::unexpected(text);
  }
  zip_error_fini(&error);
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  // Every name is checked before anything is written.
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name == nullptr || !stays_inside(name)) {
      return std::unexpected("the update archive has an entry outside its folder: " +
                             std::string(name != nullptr ? name : ""));
    }
  }
  std::optional<std::filesystem::path> installer;
  std::vector<std::uint8_t> buffer;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    std::string name = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
    for (char& c : name) {
      if (c == '\\') {
        c = '/';
      }
    }
    const std::filesystem::path target = folder / std::filesystem::path(name).relative_path();
    std::error_code fs_error;
    if (name.ends_with('/')) {
      std::filesystem::create_directories(target, fs_error);
      if (fs_error) {
        return std::unexpected(system::os_error_text(fs_error));
      }
      continue;
    }
    std::filesystem::create_directories(target.parent_path(), fs_error);
    if (fs_error) {
      return std::unexpected(system::os_error_text(fs_error));
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
      return std::unexpected(std::string("invalid update archive: ") + zip_strerror(archive.get()));
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), index, 0));
    if (!file) {
      return std::unexpected(std::string("invalid update archive: ") + zip_strerror(archive.get()));
    }
    buffer.resize(static_cast<std::size_t>(stat.size));
    zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
    if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
      return std::unexpected(std::string("invalid update archive: ") +
                             zip_file_strerror(file.get()));
    }
    if (auto written = write_new_file(target, buffer); !written) {
      return std::unexpected(written.error());
    }
    const std::string extension = lower(target.extension().string());
    if (!installer && (extension == ".exe" || extension == ".msi")) {
      installer = target;
    }
  }
  if (!installer) {
    return std::unexpected(std::string("the update archive holds no installer (.exe or .msi)"));
  }
  return *installer;
}

std::expected<PreparedInstaller, std::string> prepare_installer(
    std::span<const std::uint8_t> bytes, InstallerFormat format, std::string_view product,
    std::string_view version, const std::filesystem::path& temp_root) {
  PreparedInstaller prepared{format, {}, {}};
  // A fresh name each time; another run (or another user) may hold one.
  std::expected<void, std::string> created = std::unexpected(std::string());
  for (int attempt = 0; attempt < 16; ++attempt) {
    prepared.folder = temp_root / temp_folder_name(product, version, random_suffix());
    created = make_private_dir(prepared.folder);
    if (created || created.error() != exists_text()) {
      break;
    }
  }
  if (!created) {
    return std::unexpected(created.error());
  }
  // A failure leaves nothing behind: no installer will use the folder.
  auto discard = [&](std::string error) -> std::expected<PreparedInstaller, std::string> {
    std::error_code ignored;
    std::filesystem::remove_all(prepared.folder, ignored);
    return std::unexpected(std::move(error));
  };
  if (format == InstallerFormat::kZip) {
    auto installer = extract_archive(bytes, prepared.folder);
    if (!installer) {
      return discard(installer.error());
    }
    prepared.installer = *installer;
    prepared.format = lower(installer->extension().string()) == ".msi"
                          ? InstallerFormat::kMsi
                          : InstallerFormat::kInstallerProgram;
    return prepared;
  }
  const char* extension = format == InstallerFormat::kMsi   ? ".msi"
                          : format == InstallerFormat::kDeb ? ".deb"
                                                            : ".exe";
  prepared.installer = prepared.folder / installer_file_name(product, version, extension);
  if (auto written = write_new_file(prepared.installer, bytes); !written) {
    return discard(written.error());
  }
  return prepared;
}

}  // namespace pellix::updater
