// Names for downloaded files: the name a server or page suggests, made safe
// to use as one plain file inside the download folder, and the numbered
// forms tried when that name is taken.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pellix::browser {

inline constexpr std::string_view kFallbackDownloadName = "download";

// At most this many bytes, so that " (NNN)" and the temporary suffix still
// fit in the 255 bytes most file systems allow for one name.
inline constexpr std::size_t kMaxDownloadNameBytes = 200;

// One plain file name from a suggestion that may hold anything: path
// separators (either kind), control and direction-changing characters, and
// the characters Windows forbids become "_"; leading dots and white space
// go, so the file is neither hidden nor a path outside the folder ("..");
// trailing dots and spaces go (Windows drops them); a reserved Windows device
// name gets a leading "_"; ill-formed UTF-8 becomes "_"; a name longer than
// kMaxDownloadNameBytes keeps its extension and loses the end of its stem,
// on a character boundary. What is left empty becomes "download".
std::string safe_download_name(std::string_view suggested);

// The name to try on attempt `n`: the name itself for 0, then
// "invoice-42 (1).pdf", "invoice-42 (2).pdf"... The number goes before the
// extension ("archive (1).tar.gz" for a compressed tar), or at the end when
// there is none.
std::string numbered_download_name(std::string_view name, unsigned n);

}  // namespace pellix::browser
