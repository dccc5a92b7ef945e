// The files of a download in the user's download folder: a temporary file
// that grows while the data arrives, and the final name it takes when the
// download is complete, without ever replacing a file that is there.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/browser/download_ledger.h"

namespace pellix::browser {

// What a download must leave free on the disk that holds the download
// folder: the user's session needs room to go on working (and to log in at
// all) after a large download.
inline constexpr std::uint64_t kDownloadFreeSpaceMargin = 256ULL * 1024 * 1024;

// The text of a download stopped for want of space.
std::string not_enough_space_text(std::string_view name);

// Creates the folder (and its parents) when missing. The error is the OS
// error text.
std::expected<void, std::string> ensure_download_folder(const std::filesystem::path& folder);

// The temporary file of a running download. While the object lives the
// file is marked as this process's (a lock on POSIX), so that another
// launch cleaning up after a killed one leaves it alone.
class PartialFile {
 public:
  PartialFile(std::filesystem::path path, int lock) : m_path(std::move(path)), m_lock(lock) {}
  PartialFile(PartialFile&& other) noexcept
      : m_path(std::move(other.m_path)), m_lock(std::exchange(other.m_lock, -1)) {}
  PartialFile& operator=(PartialFile&& other) noexcept;
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;
  ~PartialFile();

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
  int m_lock = -1;
};

// A new, empty, private temporary file "<name>.XXXXXX.part" in `folder`,
// created exclusively so it can belong to no one else. Its name says what it
// will become, and that it is not finished. With a ledger, the file is
// recorded there before it is created and identified once it exists, so a
// later launch can clean it up should this one not live to finish; a
// ledger that cannot be written costs only that.
std::expected<PartialFile, std::string> create_partial_file(const std::filesystem::path& folder,
                                                            std::string_view name,
                                                            DownloadLedger* ledger = nullptr);

// Gives the completed temporary file its final name in `folder`: `name`,
// else "name (1)", "name (2)"... Each is tried with a rename that fails
// rather than replace anything already there (a file, a folder, a link), so
// two downloads of one name finishing at once both survive. Returns the
// final path; on failure the temporary file is left for the caller.
std::expected<std::filesystem::path, std::string> publish_download(
    const std::filesystem::path& partial, const std::filesystem::path& folder,
    std::string_view name);

// Bytes an ordinary user may still write on the file system of `path`.
std::expected<std::uint64_t, std::string> available_space(const std::filesystem::path& path);

// Whether `still_to_write` more bytes leave at least the margin free.
constexpr bool leaves_free_space_margin(std::uint64_t available, std::uint64_t still_to_write) {
  return available >= still_to_write && available - still_to_write >= kDownloadFreeSpaceMargin;
}

}  // namespace pellix::browser
