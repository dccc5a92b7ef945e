/*
 * Validates UTF-8 by skipping ASCII in blocks and passing everything else to `utf8_sequence`,
 * stopping at the first ill-formed sequence; empty text is valid.
 */
#include "platform/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace pellix::text {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // ASCII, eight bytes at a time.
    std::uint64_t word;
    // `memcpy` allows an unaligned `p`, and the mask tests each byte's top bit, so byte order
    // doesn't matter.
    if (end - p >= 8 && (std::memcpy(&word, p, sizeof word), (word & 0x8080808080808080ULL) == 0)) {
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const std::string_view rest(reinterpret_cast<const char*>(p),
                                static_cast<std::size_t>(end - p));
    std::size_t consumed = 0;
    if (utf8_sequence(rest, 0, consumed) == 0) {
      return false;
    }
    p += consumed;
  }
  return true;
}

}  // namespace pellix::text
