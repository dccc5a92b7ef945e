// UTF-8 decoding and checks shared by the URL parser and the settings store.
#pragma once

#include <cstddef>
#include <string_view>

namespace pellix::text {

// One step of a UTF-8 decoder at `i` (which must be < text.size()): the
// length of the well-formed sequence that starts there (1 to 4), or 0 when it
// is ill-formed. `consumed` is the length of the step either way: the
// sequence, or its maximal subpart (at least 1), which a decoder replaces by
// one U+FFFD as the Encoding Standard and Unicode's best practice ask.
inline std::size_t utf8_sequence(std::string_view text, std::size_t i, std::size_t& consumed) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    consumed = 1;
    return 1;
  }
  std::size_t trail = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    if (lead == 0xE0) {
      low = 0xA0;  // no overlong forms
    } else if (lead == 0xED) {
      high = 0x9F;  // no surrogates
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    if (lead == 0xF0) {
      low = 0x90;  // no overlong forms
    } else if (lead == 0xF4) {
      high = 0x8F;  // nothing above U+10FFFF
    }
  } else {
    consumed = 1;
    return 0;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < trail; ++k, ++j) {
    if (j >= text.size()) {
      consumed = j - i;
      return 0;
    }
    const auto byte = static_cast<unsigned char>(text[j]);
    if (byte < low || byte > high) {
      consumed = j - i;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
  }
  consumed = trail + 1;
  return trail + 1;
}

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace pellix::text
