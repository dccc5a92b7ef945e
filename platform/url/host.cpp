#include "platform/url/host.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/text/utf8.h"
#include "platform/url/encoding.h"

namespace pellix::url::detail {
namespace {

constexpr ByteSet make_forbidden_host_set() {
  return make_byte_set(std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17));
}

constexpr ByteSet make_forbidden_domain_set() {
  ByteSet set = make_forbidden_host_set();
  for (int c = 0; c <= 0x1F; ++c) {
    set[c] = true;
  }
  set['%'] = true;
  set[0x7F] = true;
  return set;
}

constexpr ByteSet kForbiddenHost = make_forbidden_host_set();
constexpr ByteSet kForbiddenDomain = make_forbidden_domain_set();

// For each byte, its ASCII lowercase form, or 0 for a forbidden domain code
// point or a byte that is not ASCII (0 itself is forbidden).
constexpr std::array<char, 256> make_ascii_domain_table() {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x80; ++c) {
    if (!kForbiddenDomain[c]) {
      table[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    }
  }
  return table;
}

constexpr std::array<char, 256> kAsciiDomainByte = make_ascii_domain_table();

bool is_forbidden_host_code_point(unsigned char c) {
  return kForbiddenHost[c];
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return kForbiddenDomain[c];
}

// ---------------------------------------------------------------- IDNA

// The UTS #46 processor, built once: CheckBidi and CheckJoiners on,
// UseSTD3ASCIIRules off, nontransitional processing and no DNS length check.
// ICU's UIDNA object is immutable once opened, so threads may share it.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

// ICU reports these for checks that beStrict=false switches off:
// CheckHyphens (hyphen errors) and VerifyDnsLength (empty labels, lengths).
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> unicode_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  // ICU counts in int32_t; a longer host cannot be handed to it.
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return std::nullopt;
  }
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) {
      return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// ICU rewrites its output buffer once per label, so one call takes time
// quadratic in the number of labels. Domains far beyond any real host name
// are therefore converted in chunks of whole labels. UTS #46 treats labels
// independently except for CheckBidi, which applies the Bidi Rule to every
// label as soon as any label of the domain holds right-to-left text. Two
// extra calls per chunk recover that: with a label "1a" appended (which
// breaks the Bidi Rule) a chunk fails only if it is right-to-left itself,
// and with a Hebrew label appended every chunk is checked as part of a
// right-to-left domain.
constexpr std::size_t kWholeDomainLimit = 16 * 1024;
constexpr std::size_t kChunkSize = 4 * 1024;

std::optional<std::string> chunked_unicode_to_ascii(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  bool right_to_left_domain = false;
  bool all_pass_bidi_rule = true;
  std::size_t start = 0;
  while (true) {
    std::size_t end = domain.size();
    if (domain.size() - start > kChunkSize) {
      end = domain.find('.', start + kChunkSize);
      if (end == std::string_view::npos) {
        end = domain.size();
      }
    }
    const std::string_view chunk = domain.substr(start, end - start);
    auto plain = unicode_to_ascii(chunk);
    if (!plain) {
      return std::nullopt;
    }
    std::string probe(chunk);
    probe += ".1a";
    if (!unicode_to_ascii(probe)) {
      right_to_left_domain = true;
    }
    probe.resize(chunk.size());
    probe += ".\xD7\x90";  // U+05D0 HEBREW LETTER ALEF
    if (!unicode_to_ascii(probe)) {
      all_pass_bidi_rule = false;
    }
    if (start != 0) {
      out += '.';
    }
    out += *plain;
    if (end == domain.size()) {
      break;
    }
    start = end + 1;
  }
  if (right_to_left_domain && !all_pass_bidi_rule) {
    return std::nullopt;
  }
  return out;
}

// ---------------------------------------------------------------- IPv4

struct Ipv4Number {
  std::uint64_t value;  // saturated at 2^32 so long digit runs cannot overflow
};

constexpr std::uint64_t kIpv4Saturated = std::uint64_t{1} << 32;

// IPv4 number parser. Returns nullopt for failure.
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  // 1. Empty input is failure.
  if (input.empty()) {
    return std::nullopt;
  }
  // 3-5. Pick the radix from a "0x" or "0" prefix.
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] | 0x20) == 'x') {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 6. "0x" alone is zero.
  if (input.empty()) {
    return Ipv4Number{0};
  }
  // 7-8. Every code point must be a radix-R digit.
  std::uint64_t value = 0;
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kIpv4Saturated) {
      value = kIpv4Saturated;
    }
  }
  return Ipv4Number{value};
}

// Splits on "." and drops one trailing empty part, as both the IPv4 parser
// and the ends-in-a-number checker do. Returns the view of the last part.
std::string_view last_ipv4_part(std::string_view input) {
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
  }
  const std::size_t dot = input.rfind('.');
  return dot == std::string_view::npos ? input : input.substr(dot + 1);
}

// Ends in a number checker.
bool ends_in_a_number(std::string_view input) {
  // 1-2. A single empty part is not a number.
  if (input.empty() || input == ".") {
    return false;
  }
  const std::string_view last = last_ipv4_part(input);
  // 4. Non-empty and only ASCII digits.
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) {
      digits = digits && is_ascii_digit(static_cast<unsigned char>(c));
    }
    if (digits) {
      return true;
    }
  }
  // 5. Or a valid IPv4 number (that is, "0x" followed by hex digits).
  return parse_ipv4_number(last).has_value();
}

// IPv4 parser.
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // 2. Drop one trailing empty part.
  if (!input.empty() && input.back() == '.') {
    input.remove_suffix(1);
  }
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  // 1, 3, 5. Split on ".", fail on more than four parts or a non-number.
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) {
      return std::nullopt;
    }
    const auto number = parse_ipv4_number(part);
    if (!number) {
      return std::nullopt;
    }
    numbers[count++] = number->value;
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  // 7. Every part but the last must fit in a byte.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) {
      return std::nullopt;
    }
  }
  // 8. The last part fills the remaining bytes.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) {
    return std::nullopt;
  }
  // 9-12. Combine.
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) {
    ipv4 += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) {
      out += '.';
    }
  }
  return out;
}

// ---------------------------------------------------------------- IPv6

using Ipv6 = std::array<std::uint16_t, 8>;

// IPv6 parser.
std::optional<Ipv6> parse_ipv6(std::string_view input) {
  // 1-4.
  Ipv6 address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  const auto remaining_starts_with = [&](char ch) {
    return pointer + 1 < input.size() && input[pointer + 1] == ch;
  };
  // 5. A leading "::".
  if (c() == ':') {
    if (!remaining_starts_with(':')) {
      return std::nullopt;
    }
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6.
  while (c() != -1) {
    // 6.1
    if (piece_index == 8) {
      return std::nullopt;
    }
    // 6.2 Compression.
    if (c() == ':') {
      if (compress) {
        return std::nullopt;
      }
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 6.3-6.4 Up to four hex digits.
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c() != -1 && is_ascii_hex_digit(static_cast<unsigned char>(c()))) {
      value = value * 0x10 + hex_value(static_cast<unsigned char>(c()));
      ++pointer;
      ++length;
    }
    // 6.5 An embedded IPv4 address.
    if (c() == '.') {
      if (length == 0) {
        return std::nullopt;
      }
      pointer -= length;
      if (piece_index > 6) {
        return std::nullopt;
      }
      std::size_t numbers_seen = 0;
      while (c() != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (c() == -1 || !is_ascii_digit(static_cast<unsigned char>(c()))) {
          return std::nullopt;
        }
        while (c() != -1 && is_ascii_digit(static_cast<unsigned char>(c()))) {
          const unsigned number = static_cast<unsigned>(c() - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) {
            return std::nullopt;
          }
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
          ++piece_index;
        }
      }
      if (numbers_seen != 4) {
        return std::nullopt;
      }
      break;
    }
    // 6.6 A ":" must be followed by more.
    if (c() == ':') {
      ++pointer;
      if (c() == -1) {
        return std::nullopt;
      }
    } else if (c() != -1) {
      // 6.7
      return std::nullopt;
    }
    // 6.8-6.9
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. Move the pieces after the compression to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8.
    return std::nullopt;
  }
  return address;
}

// Find the IPv6 address compressed piece index: the first longest run of two
// or more zero pieces.
std::optional<std::size_t> compressed_piece_index(const Ipv6& address) {
  std::optional<std::size_t> longest_index;
  std::size_t longest_size = 1;
  std::optional<std::size_t> found_index;
  std::size_t found_size = 0;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (address[i] != 0) {
      if (found_size > longest_size) {
        longest_index = found_index;
        longest_size = found_size;
      }
      found_index.reset();
      found_size = 0;
    } else {
      if (!found_index) {
        found_index = i;
      }
      ++found_size;
    }
  }
  if (found_size > longest_size) {
    return found_index;
  }
  return longest_index;
}

std::string serialize_ipv6(const Ipv6& address) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  const auto compress = compressed_piece_index(address);
  bool ignore0 = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (ignore0 && address[i] == 0) {
      continue;
    }
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned nibble = (address[i] >> shift) & 0xF;
      if (nibble != 0 || started || shift == 0) {
        out += kHex[nibble];
        started = true;
      }
    }
    if (i != 7) {
      out += ':';
    }
  }
  out += ']';
  return out;
}

// ---------------------------------------------------------------- opaque

// Opaque-host parser.
std::expected<std::string, ParseError> parse_opaque_host(std::string_view input) {
  // 1. Forbidden host code points fail; 2-3 are validation errors only.
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected(ParseError::kInvalidDomainCharacter);
    }
  }
  // 4.
  std::string out;
  percent_encode(input, encode_set(Set::kC0Control), out);
  return out;
}

}  // namespace

// Domain to ASCII, beStrict false.
//
// A domain that is ASCII throughout is only lowercased: UTS #46 changes
// nothing else in such a domain with these options, and labels that merely
// look like Punycode ("xn--", "xn--a") are kept as they are, as browsers do
// and as the reference data expects. Any other domain goes through ICU.
std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain) {
  // The usual domain is ASCII without forbidden code points; it is only
  // lowercased, in a single pass. Anything else takes the steps below.
  if (!domain.empty()) {
    bool plain = true;
    std::string lower;
    // (The callback's own size argument is not used: libstdc++ 12 passes the
    // new capacity there.)
    lower.resize_and_overwrite(domain.size(), [&](char* out, std::size_t) {
      for (std::size_t i = 0; i < domain.size(); ++i) {
        out[i] = kAsciiDomainByte[static_cast<unsigned char>(domain[i])];
        if (out[i] == 0) {
          plain = false;
          return std::size_t{0};
        }
      }
      return domain.size();
    });
    if (plain) {
      return lower;
    }
  }
  bool ascii = true;
  for (char c : domain) {
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  std::string result;
  if (ascii) {
    // 3.1 The empty string is failure.
    if (domain.empty()) {
      return std::unexpected(ParseError::kInvalidInternationalDomainName);
    }
    // Lowercase and check for forbidden domain code points (3.2) in one pass.
    result.resize(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) {
      const auto c = static_cast<unsigned char>(domain[i]);
      if (is_forbidden_domain_code_point(c)) {
        return std::unexpected(ParseError::kInvalidInternationalDomainName);
      }
      result[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    }
    return result;
  }
  // 1-2. Unicode ToASCII; a recorded error is failure.
  auto converted = domain.size() <= kWholeDomainLimit ? unicode_to_ascii(domain)
                                                      : chunked_unicode_to_ascii(domain);
  if (!converted) {
    return std::unexpected(ParseError::kInvalidInternationalDomainName);
  }
  result = std::move(*converted);
  // 3.1 The empty string is failure.
  if (result.empty()) {
    return std::unexpected(ParseError::kInvalidInternationalDomainName);
  }
  // 3.2 So is a forbidden domain code point.
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected(ParseError::kInvalidInternationalDomainName);
    }
  }
  return result;
}

// Host parser.
std::expected<std::string, ParseError> parse_host(std::string_view input, HostKind kind) {
  // 1. A bracketed IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') {
      return std::unexpected(ParseError::kInvalidIpv6Address);
    }
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) {
      return std::unexpected(ParseError::kInvalidIpv6Address);
    }
    return serialize_ipv6(*address);
  }
  // 2. Hosts of non-special URLs are opaque.
  if (kind == HostKind::kOpaque) {
    return parse_opaque_host(input);
  }
  // 4. Percent-decode, then read as UTF-8. Bytes that are not UTF-8 would
  // become U+FFFD, which domain to ASCII always rejects, so fail right away.
  // Most hosts hold no "%", and then decoding would only copy them.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = decoded;
  }
  if (!text::is_valid_utf8(domain)) {
    return std::unexpected(ParseError::kInvalidInternationalDomainName);
  }
  // 5-6.
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) {
    return ascii_domain;
  }
  // 7. A domain that ends in a number must be an IPv4 address.
  if (ends_in_a_number(*ascii_domain)) {
    const auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) {
      return std::unexpected(ParseError::kInvalidIpv4Address);
    }
    return serialize_ipv4(*ipv4);
  }
  // 8.
  return ascii_domain;
}

}  // namespace pellix::url::detail
