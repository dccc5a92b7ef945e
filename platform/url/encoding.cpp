#include "platform/url/encoding.h"

#include <cstring>

#include "platform/text/utf8.h"

namespace pellix::url::detail {
std::size_t percent_encode_until(std::string_view input, const ComponentTable& table,
                                 std::string& out) {
  // Bytes that need no encoding come in long runs; each run is appended at
  // once rather than byte by byte.
  const std::size_t size = input.size();
  std::size_t i = 0;
  while (i < size) {
    std::size_t run = i;
    while (run < size && table[static_cast<unsigned char>(input[run])] == ByteAction::kCopy) {
      ++run;
    }
    out.append(input.data() + i, run - i);
    i = run;
    if (i == size || table[static_cast<unsigned char>(input[i])] == ByteAction::kEnd) {
      break;
    }
    percent_encode_byte(static_cast<unsigned char>(input[i]), out);
    ++i;
  }
  return i;
}

void percent_encode(std::string_view input, const EncodeSet& set, std::string& out) {
  out.reserve(out.size() + input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t run = i;
    while (run < input.size() && !set[static_cast<unsigned char>(input[run])]) {
      ++run;
    }
    out.append(input.data() + i, run - i);
    if (run == input.size()) {
      break;
    }
    percent_encode_byte(static_cast<unsigned char>(input[run]), out);
    i = run + 1;
  }
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    const std::size_t percent = input.find('%', i);
    out.append(input.substr(i, percent == std::string_view::npos ? percent : percent - i));
    if (percent == std::string_view::npos) {
      break;
    }
    i = percent;
    if (i + 2 < input.size() && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
        is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
      out += static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                               hex_value(static_cast<unsigned char>(input[i + 2])));
      i += 3;
    } else {
      out += '%';
      ++i;
    }
  }
  return out;
}

namespace {

bool is_c0_or_space(unsigned char c) {
  return c <= 0x20;
}
bool is_tab_or_newline(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// The index of the first byte at or after `i` that is a C0 control, a space
// or not ASCII, or input.size(). Works on eight bytes at a time: a word holds
// such a byte exactly when one of its bytes is below 0x21 or has its top bit
// set, which the subtraction and the mask below detect for all eight at once.
std::size_t skip_printable_ascii(std::string_view input, std::size_t i) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  while (i + 8 <= input.size()) {
    std::uint64_t word;
    std::memcpy(&word, input.data() + i, sizeof word);
    if (((word - 0x21 * kOnes) | word) & kHighBits) {
      break;
    }
    i += 8;
  }
  while (i < input.size() && static_cast<unsigned char>(input[i]) > 0x20 &&
         static_cast<unsigned char>(input[i]) < 0x80) {
    ++i;
  }
  return i;
}

}  // namespace

std::string_view prepare_input(std::string_view input, std::string& storage) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && is_c0_or_space(static_cast<unsigned char>(input[begin]))) {
    ++begin;
  }
  while (end > begin && is_c0_or_space(static_cast<unsigned char>(input[end - 1]))) {
    --end;
  }
  input = input.substr(begin, end - begin);

  // Most input needs no rewriting; find the first byte that does. Printable
  // ASCII, the bulk of any URL, is skipped eight bytes at a time.
  std::size_t i = skip_printable_ascii(input, 0);
  std::size_t consumed = 0;
  for (; i < input.size(); i = skip_printable_ascii(input, i + consumed)) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c < 0x80) {
      if (is_tab_or_newline(c)) {
        break;
      }
      consumed = 1;
      continue;
    }
    if (text::utf8_sequence(input, i, consumed) == 0) {
      break;
    }
  }
  if (i == input.size()) {
    return input;
  }

  storage.clear();
  storage.reserve(input.size() + 16);
  storage.append(input.substr(0, i));
  while (i < input.size()) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c < 0x80) {
      if (!is_tab_or_newline(c)) {
        storage += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    if (text::utf8_sequence(input, i, consumed) == 0) {
      storage += "\xEF\xBF\xBD";
    } else {
      storage.append(input.substr(i, consumed));
    }
    i += consumed;
  }
  return storage;
}

}  // namespace pellix::url::detail
