// Whole-file reads and atomic whole-file replacement.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pellix::system {

enum class ReadFailure {
  kUnavailable,  // missing, unreadable, or a read error
  kNotRegular,   // a folder, a FIFO, a device: never read
  kTooLarge,     // more than the caller's limit; not read whole
};

// The bytes of a regular file of at most `max_bytes` bytes. A FIFO or device
// in the file's place can neither hang the caller nor feed it without end,
// and a file over the limit is refused without being read.
std::expected<std::string, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                          std::size_t max_bytes);

// Replaces the file at `path` with `bytes` so that readers see either the old
// or the new content, never a part: the bytes go to a new temporary file next
// to it ("<name>.XXXXXXXX", created exclusively), are made durable, and the
// temporary file is renamed over the target. Temporary files of earlier
// replacements that were killed half-way are removed first; one that another
// process is still writing is left alone. The error is the OS error text.
std::expected<void, std::string> replace_file(const std::filesystem::path& path,
                                              std::string_view bytes);

}  // namespace pellix::system
