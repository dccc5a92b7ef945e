/*
 * Converts strings between UTF-8 and UTF-16 and refuses ill-formed input. Two templates hold the
 * work for both unit types, and the public functions only choose `char16_t` or, on Windows,
 * `wchar_t`. Towards UTF-16 the input is validated and then decoded; towards UTF-8 it is walked
 * twice, to measure and then to write. `utf16_length` is the lenient exception.
 */
#include "platform/text/utf16.h"

namespace pellix::text {
namespace {

template <typename Char>
std::optional<std::basic_string<Char>> to_utf16(std::string_view utf8) {
  // Must come first: the walk below turns ill-formed parts into U+FFFD instead of failing.
  if (!is_valid_utf8(utf8)) {
    return std::nullopt;
  }
  std::basic_string<Char> out;
  // Enough for any input: sequences of one to three bytes give one unit, four bytes give two.
  out.reserve(utf8.size());
  each_utf8_code_point(utf8, [&](char32_t point) {
    put_utf16(point, [&](char16_t unit) { out.push_back(static_cast<Char>(unit)); });
  });
  return out;
}

template <typename Char>
std::optional<std::string> from_utf16(std::basic_string_view<Char> utf16) {
  const auto unit = [&](std::size_t i) { return static_cast<char16_t>(utf16[i]); };
  std::size_t length = 0;
  if (!each_utf16_code_point(utf16.size(), unit,
                             [&](char32_t point) { length += utf8_length(point); })) {
    return std::nullopt;
  }
  // `put_utf8` checks no bounds, so this size must match what the second walk writes.
  std::string out(length, '\0');
  char* at = out.data();
  each_utf16_code_point(utf16.size(), unit, [&](char32_t point) { put_utf8(point, at); });
  return out;
}

}  // namespace

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  each_utf8_code_point(utf8, [&](char32_t point) { units += point > 0xFFFF ? 2 : 1; });
  return units;
}

// Leaves `out` just past the bytes written: U+20AC gives E2 82 AC and moves it by three.
void put_utf8(char32_t point, char*& out) {
  if (point < 0x80) {
    *out++ = static_cast<char>(point);
  } else if (point < 0x800) {
    *out++ = static_cast<char>(0xC0 | (point >> 6));
    *out++ = static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (point >> 12));
    *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (point & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (point >> 18));
    *out++ = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (point & 0x3F));
  }
}

std::optional<std::u16string> utf8_to_utf16(std::string_view utf8) {
  return to_utf16<char16_t>(utf8);
}

std::optional<std::string> utf16_to_utf8(std::u16string_view utf16) {
  return from_utf16(utf16);
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the Win32 API's wide strings are UTF-16");

std::optional<std::wstring> utf8_to_wide(std::string_view utf8) {
  return to_utf16<wchar_t>(utf8);
}

std::optional<std::string> wide_to_utf8(std::wstring_view wide) {
  return from_utf16(wide);
}
#endif

}  // namespace pellix::text
