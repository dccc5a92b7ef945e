#include "platform/text/white_space.h"

namespace pellix::text {
namespace {

// Length of the White_Space character that starts at `i`, or 0.
// The set: U+0009-000D, U+0020, U+0085, U+00A0, U+1680, U+2000-200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  const unsigned char b0 = byte(0);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) {
    return 1;
  }
  if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) {
    return 2;
  }
  if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) {
    return 3;  // U+1680
  }
  if (b0 == 0xE2 && byte(1) == 0x80) {
    const unsigned char b2 = byte(2);
    if ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) {
      return 3;
    }
  }
  if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) {
    return 3;  // U+205F
  }
  if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
    return 3;  // U+3000
  }
  return 0;
}

// Length of the White_Space character that ends just before `end`, or 0.
std::size_t white_space_before(std::string_view s, std::size_t end) {
  // A UTF-8 character is at most three bytes here; try each start.
  for (std::size_t length = 1; length <= 3 && length <= end; ++length) {
    if (white_space_at(s, end - length) == length) {
      return length;
    }
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    const std::size_t length = white_space_at(utf8, begin);
    if (length == 0) {
      break;
    }
    begin += length;
  }
  std::size_t end = utf8.size();
  while (end > begin) {
    const std::size_t length = white_space_before(utf8.substr(0, end), end);
    if (length == 0 || end - length < begin) {
      break;
    }
    end -= length;
  }
  return utf8.substr(begin, end - begin);
}

}  // namespace pellix::text
