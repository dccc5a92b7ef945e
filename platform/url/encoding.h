// Byte-level helpers shared by the URL and host parsers: the percent-encode
// sets, percent-decoding and the clean-up of raw UTF-8 input.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellix::url::detail {

// A set of bytes as a table: the parser's scans look up every byte, and a
// load is cheaper than a chain of comparisons.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet make_byte_set(std::string_view bytes) {
  ByteSet set{};
  for (char c : bytes)
    set[static_cast<unsigned char>(c)] = true;
  return set;
}

// The index of the first byte of `input` at or after `from` that is in
// `set`, or input.size().
inline std::size_t find_byte_in(std::string_view input, std::size_t from, const ByteSet& set) {
  while (from < input.size() && !set[static_cast<unsigned char>(input[from])])
    ++from;
  return from;
}

// A percent-encode set as a table over bytes. Every byte of a non-ASCII code
// point's UTF-8 form is >= 0x80 and in every set, so encoding byte by byte
// gives the same result as encoding code point by code point.
using EncodeSet = ByteSet;

enum class Set { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

const EncodeSet& encode_set(Set set);

inline void percent_encode_byte(unsigned char byte, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// Appends `input` to `out` up to its first byte in `stop`, percent-encoding
// the bytes in `set`, and returns the index of that stop byte (or
// input.size()).
std::size_t percent_encode_until(std::string_view input, const EncodeSet& set,
                                 const EncodeSet& stop, std::string& out);

// UTF-8 percent-encode: appends `input` to `out`, encoding the bytes in `set`.
void percent_encode(std::string_view input, const EncodeSet& set, std::string& out);

// Percent-decode (bytes): "%41" becomes "A", a "%" not followed by two hex
// digits stays as it is.
std::string percent_decode(std::string_view input);

inline bool is_ascii_hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline bool is_ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
inline bool is_ascii_alpha(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
inline unsigned hex_value(unsigned char c) {
  return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// True when `input` is well-formed UTF-8.
bool is_valid_utf8(std::string_view input);

// The basic URL parser's first steps on raw bytes: removes leading and
// trailing C0 controls and spaces and every tab, LF and CR, and replaces each
// ill-formed UTF-8 subsequence by U+FFFD (one per maximal subpart, like the
// Encoding Standard's decoder). Returns a view of `input` when nothing needs
// rewriting, otherwise a view of `storage`.
std::string_view prepare_input(std::string_view input, std::string& storage);

}  // namespace pellix::url::detail
