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
  for (char c : bytes) {
    set[static_cast<unsigned char>(c)] = true;
  }
  return set;
}

// The index of the first byte of `input` at or after `from` that is in
// `set`, or input.size().
inline std::size_t find_byte_in(std::string_view input, std::size_t from, const ByteSet& set) {
  while (from < input.size() && !set[static_cast<unsigned char>(input[from])]) {
    ++from;
  }
  return from;
}

// A percent-encode set as a table over bytes. Every byte of a non-ASCII code
// point's UTF-8 form is >= 0x80 and in every set, so encoding byte by byte
// gives the same result as encoding code point by code point.
using EncodeSet = ByteSet;

enum class Set { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

namespace sets {

// C0 control percent-encode set: C0 controls and everything above "~".
constexpr EncodeSet make_c0_control_set() {
  EncodeSet set{};
  for (int b = 0; b < 256; ++b) {
    set[b] = b < 0x20 || b > 0x7E;
  }
  return set;
}

constexpr EncodeSet make_set(std::string_view extra, EncodeSet base) {
  for (char c : extra) {
    base[static_cast<unsigned char>(c)] = true;
  }
  return base;
}

inline constexpr EncodeSet kC0 = make_c0_control_set();
inline constexpr EncodeSet kFragment = make_set(" \"<>`", kC0);
inline constexpr EncodeSet kQuery = make_set(" \"#<>", kC0);
inline constexpr EncodeSet kSpecialQuery = make_set("'", kQuery);
inline constexpr EncodeSet kPath = make_set("?^`{}", kQuery);
inline constexpr EncodeSet kUserinfo = make_set("/:;=@[\\]^|", kPath);

}  // namespace sets

constexpr const EncodeSet& encode_set(Set set) {
  switch (set) {
    case Set::kC0Control:
      return sets::kC0;
    case Set::kFragment:
      return sets::kFragment;
    case Set::kQuery:
      return sets::kQuery;
    case Set::kSpecialQuery:
      return sets::kSpecialQuery;
    case Set::kPath:
      return sets::kPath;
    case Set::kUserinfo:
      return sets::kUserinfo;
  }
  return sets::kC0;
}

// What the scan of one component (a path segment, a query) does with each
// byte: copy it, percent-encode it, or stop because the component ends there.
// One table lookup per byte decides all three.
enum class ByteAction : std::uint8_t { kCopy, kEncode, kEnd };
using ComponentTable = std::array<ByteAction, 256>;

constexpr ComponentTable make_component_table(Set set, std::string_view end) {
  ComponentTable table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = encode_set(set)[b] ? ByteAction::kEncode : ByteAction::kCopy;
  }
  for (char c : end) {
    table[static_cast<unsigned char>(c)] = ByteAction::kEnd;
  }
  return table;
}

inline void percent_encode_byte(unsigned char byte, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// Appends `input` to `out` up to its first byte whose action is kEnd,
// percent-encoding the kEncode bytes, and returns the index of that end byte
// (or input.size()).
std::size_t percent_encode_until(std::string_view input, const ComponentTable& table,
                                 std::string& out);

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

// The basic URL parser's first steps on raw bytes: removes leading and
// trailing C0 controls and spaces and every tab, LF and CR, and replaces each
// ill-formed UTF-8 subsequence by U+FFFD (one per maximal subpart, like the
// Encoding Standard's decoder). Returns a view of `input` when nothing needs
// rewriting, otherwise a view of `storage`.
std::string_view prepare_input(std::string_view input, std::string& storage);

}  // namespace pellix::url::detail
