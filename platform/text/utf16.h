// UTF-8 and UTF-16, one set of conversions for every Windows backend and for
// the credential store's UTF-16 blobs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text/utf8.h"

namespace pellix::text {

// The code point of the well-formed sequence of `length` bytes at `i`.
inline char32_t decode_utf8_sequence(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t point = byte(i) & kLeadMask[length];
  for (std::size_t k = 1; k < length; ++k) {
    point = (point << 6) | (byte(i + k) & 0x3F);
  }
  return point;
}

// Calls `emit` with each code point of `utf8`; an ill-formed part stands for
// one U+FFFD per maximal subpart, as a lenient decoder reads it.
template <typename Emit>
void each_utf8_code_point(std::string_view utf8, Emit&& emit) {
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t consumed = 0;
    const std::size_t length = utf8_sequence(utf8, i, consumed);
    emit(length == 0 ? U'\uFFFD' : decode_utf8_sequence(utf8, i, length));
    i += consumed;
  }
}

// Calls `emit` with the one or two UTF-16 code units of `point`.
template <typename Emit>
void put_utf16(char32_t point, Emit&& emit) {
  if (point > 0xFFFF) {
    emit(static_cast<char16_t>(0xD800 + ((point - 0x10000) >> 10)));
    emit(static_cast<char16_t>(0xDC00 + ((point - 0x10000) & 0x3FF)));
  } else {
    emit(static_cast<char16_t>(point));
  }
}

// The number of UTF-16 code units `utf8` takes, read leniently as above.
std::size_t utf16_length(std::string_view utf8);

// Walks `units` UTF-16 code units (`unit(i)` gives the i-th) strictly and
// calls `emit` per code point. False on an unpaired surrogate.
template <typename Unit, typename Emit>
bool each_utf16_code_point(std::size_t units, Unit&& unit, Emit&& emit) {
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t first = unit(i);
    if (first >= 0xD800 && first <= 0xDBFF) {
      if (i + 1 == units) {
        return false;
      }
      const char16_t second = unit(i + 1);
      if (second < 0xDC00 || second > 0xDFFF) {
        return false;
      }
      emit(0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (second - 0xDC00));
      ++i;
    } else if (first >= 0xDC00 && first <= 0xDFFF) {
      return false;
    } else {
      emit(static_cast<char32_t>(first));
    }
  }
  return true;
}

// The UTF-8 length of a code point, and its bytes written at `out`.
constexpr std::size_t utf8_length(char32_t point) {
  return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
}
void put_utf8(char32_t point, char*& out);

// The strict pair: nothing (std::nullopt) for ill-formed UTF-8, or for UTF-16
// with an unpaired surrogate.
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);
std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);

#ifdef _WIN32
// The same for the Win32 API's wide strings (UTF-16 there).
std::optional<std::wstring> utf8_to_wide(std::string_view utf8);
std::optional<std::string> wide_to_utf8(std::wstring_view wide);
#endif

}  // namespace pellix::text
