#include "platform/url/url.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/url/encoding.h"
#include "platform/url/host.h"

namespace pellix::url {

// How the standard's failures map onto ParseError:
//
//   standard's validation error (or cause)        ParseError
//   --------------------------------------------  -------------------------------
//   host-missing (special URL, empty host;         kEmptyHost
//     credentials or port without a host)
//   domain-to-ASCII, domain-invalid-code-point,    kInvalidInternationalDomainName
//     percent-decoded host that is not UTF-8
//   port-out-of-range, port-invalid                kInvalidPortNumber
//   IPv4-* (host ends in a number)                 kInvalidIpv4Address
//   IPv6-unclosed, IPv6-*, IPv4-in-IPv6-*          kInvalidIpv6Address
//   host-invalid-code-point (opaque host)          kInvalidDomainCharacter
//   missing-scheme-non-relative-URL                kRelativeUrlWithoutBase
//   input longer than UINT32_MAX bytes             kTooLong
//
// The parser has no other way to fail: it is never run with a state override.

std::string_view to_string(ParseError error) {
  switch (error) {
    case ParseError::kEmptyHost:
      return "empty host";
    case ParseError::kInvalidInternationalDomainName:
      return "invalid international domain name";
    case ParseError::kInvalidPortNumber:
      return "invalid port number";
    case ParseError::kInvalidIpv4Address:
      return "invalid IPv4 address";
    case ParseError::kInvalidIpv6Address:
      return "invalid IPv6 address";
    case ParseError::kInvalidDomainCharacter:
      return "invalid domain character";
    case ParseError::kRelativeUrlWithoutBase:
      return "relative URL without a base";
    case ParseError::kTooLong:
      return "URLs more than 4 GB are not supported";
  }
  return "invalid URL";
}

namespace {

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") {
    return 80;
  }
  if (scheme == "https" || scheme == "wss") {
    return 443;
  }
  if (scheme == "ftp") {
    return 21;
  }
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "wss" || scheme == "ftp";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && detail::is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) {
    return false;
  }
  if (s.size() == 2) {
    return true;
  }
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_scheme_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return detail::is_ascii_alpha(byte) || detail::is_ascii_digit(byte) || c == '+' || c == '-' ||
         c == '.';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i] | 0x20) != (b[i] | 0x20)) {
      return false;
    }
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

}  // namespace

// The basic URL parser, one member function per state. Input is bytes: every
// code point the state machine branches on is ASCII, and bytes of non-ASCII
// code points are only ever copied or percent-encoded, so walking bytes gives
// the same result as walking code points.
class Parser {
 public:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kHostname,  // only entered with a state override, which this parser never uses
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  // The parser fills in `url`, a default-constructed record.
  Parser(std::string_view input, const Url* base, Url& url)
      : m_input(input), m_base(base), m_url(url) {}

  using Step = std::expected<void, ParseError>;

  Step run();

 private:
  static constexpr int kEof = -1;

  // c: the code point (byte) at the pointer, or kEof.
  int c() const {
    return m_pointer < m_input.size() ? static_cast<unsigned char>(m_input[m_pointer]) : kEof;
  }
  // remaining: the input after the pointer.
  std::string_view remaining() const {
    return m_pointer + 1 < m_input.size() ? m_input.substr(m_pointer + 1) : std::string_view();
  }
  bool remaining_starts_with(std::string_view prefix) const {
    return remaining().starts_with(prefix);
  }
  bool is_special() const { return m_special; }
  bool ends_authority(int c) const;
  void set_scheme(std::string_view scheme) {
    m_url.m_scheme.assign(scheme);
    m_special = is_special_scheme(m_url.m_scheme);
  }
  void copy_authority_from_base() {
    m_url.m_username = m_base->m_username;
    m_url.m_password = m_base->m_password;
    m_url.m_host = m_base->m_host;
    m_url.m_port = m_base->m_port;
  }

  Step scheme_start_state();
  Step scheme_state();
  Step no_scheme_state();
  Step special_relative_or_authority_state();
  Step path_or_authority_state();
  Step relative_state();
  Step relative_slash_state();
  Step special_authority_slashes_state();
  Step special_authority_ignore_slashes_state();
  Step authority_state();
  Step host_state();
  Step port_state();
  Step file_state();
  Step file_slash_state();
  Step file_host_state();
  Step path_start_state();
  Step path_state();
  Step opaque_path_state();
  Step query_state();
  Step fragment_state();

  void shorten_path();
  void start_segment();
  void append_segment(std::string_view segment) {
    m_url.m_path += '/';
    m_url.m_path += segment;
  }

  std::string_view m_input;
  const Url* m_base;
  Url& m_url;
  State m_state = State::kSchemeStart;
  std::string m_buffer;
  bool m_at_sign_seen = false;
  bool m_inside_brackets = false;
  bool m_password_token_seen = false;
  bool m_special = false;
  static constexpr std::size_t kNoSegment = std::string::npos;
  std::size_t m_segment_start = kNoSegment;  // see path_state
  std::size_t m_pointer = 0;  // wraps to SIZE_MAX for "-1"; the loop's ++ brings it back
};

Parser::Step Parser::run() {
  // 9. Run the state machine until the pointer has passed the EOF code point.
  while (true) {
    Step step;
    switch (m_state) {
      case State::kSchemeStart:
        step = scheme_start_state();
        break;
      case State::kScheme:
        step = scheme_state();
        break;
      case State::kNoScheme:
        step = no_scheme_state();
        break;
      case State::kSpecialRelativeOrAuthority:
        step = special_relative_or_authority_state();
        break;
      case State::kPathOrAuthority:
        step = path_or_authority_state();
        break;
      case State::kRelative:
        step = relative_state();
        break;
      case State::kRelativeSlash:
        step = relative_slash_state();
        break;
      case State::kSpecialAuthoritySlashes:
        step = special_authority_slashes_state();
        break;
      case State::kSpecialAuthorityIgnoreSlashes:
        step = special_authority_ignore_slashes_state();
        break;
      case State::kAuthority:
        step = authority_state();
        break;
      case State::kHost:
      case State::kHostname:
        step = host_state();
        break;
      case State::kPort:
        step = port_state();
        break;
      case State::kFile:
        step = file_state();
        break;
      case State::kFileSlash:
        step = file_slash_state();
        break;
      case State::kFileHost:
        step = file_host_state();
        break;
      case State::kPathStart:
        step = path_start_state();
        break;
      case State::kPath:
        step = path_state();
        break;
      case State::kOpaquePath:
        step = opaque_path_state();
        break;
      case State::kQuery:
        step = query_state();
        break;
      case State::kFragment:
        step = fragment_state();
        break;
    }
    if (!step) {
      return std::unexpected(step.error());
    }
    if (m_pointer != static_cast<std::size_t>(-1) && m_pointer >= m_input.size()) {
      break;
    }
    ++m_pointer;
  }
  // 10.
  m_url.serialize();
  return {};
}

// The scheme states only ever put the input from its very start into the
// buffer, so instead of copying they leave it there: the buffer is the input
// before the pointer, lowercased when it becomes the scheme.
Parser::Step Parser::scheme_start_state() {
  const int ch = c();
  if (ch != kEof && detail::is_ascii_alpha(static_cast<unsigned char>(ch))) {
    // 1. Start the scheme.
    m_state = State::kScheme;
  } else {
    // 2. No scheme.
    m_state = State::kNoScheme;
    --m_pointer;
  }
  return {};
}

Parser::Step Parser::scheme_state() {
  // 1. Scheme code points join the buffer, the whole run at once.
  while (m_pointer < m_input.size() && is_scheme_code_point(m_input[m_pointer])) {
    ++m_pointer;
  }
  const int ch = c();
  if (ch == ':') {
    // 2.2 Set the scheme to the buffer, lowercased; 2.4 (nothing to clear).
    const std::string_view buffer = m_input.substr(0, m_pointer);
    // (libstdc++ 12 hands resize_and_overwrite's callback the new capacity
    // rather than the size asked for, so the callbacks here never use it.)
    m_url.m_scheme.resize_and_overwrite(buffer.size(), [&](char* out, std::size_t) {
      for (std::size_t i = 0; i < buffer.size(); ++i) {
        const char c = buffer[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
      }
      return buffer.size();
    });
    m_special = is_special_scheme(m_url.m_scheme);
    if (m_url.m_scheme == "file") {
      // 2.5
      m_state = State::kFile;
    } else if (is_special() && m_base != nullptr && m_base->m_scheme == m_url.m_scheme) {
      // 2.6
      m_state = State::kSpecialRelativeOrAuthority;
    } else if (is_special()) {
      // 2.7
      m_state = State::kSpecialAuthoritySlashes;
    } else if (remaining_starts_with("/")) {
      // 2.8
      m_state = State::kPathOrAuthority;
      ++m_pointer;
    } else {
      // 2.9
      m_url.m_path.clear();
      m_url.m_opaque_path = true;
      m_state = State::kOpaquePath;
    }
  } else {
    // 3. Not a scheme after all: start over without one.
    m_state = State::kNoScheme;
    m_pointer = static_cast<std::size_t>(-1);
  }
  return {};
}

Parser::Step Parser::no_scheme_state() {
  const int ch = c();
  if (m_base == nullptr || (m_base->m_opaque_path && ch != '#')) {
    // 1.
    return std::unexpected(ParseError::kRelativeUrlWithoutBase);
  }
  if (m_base->m_opaque_path && ch == '#') {
    // 2.
    set_scheme(m_base->m_scheme);
    m_url.m_path = m_base->m_path;
    m_url.m_opaque_path = true;
    m_url.m_query = m_base->m_query;
    m_url.m_fragment.emplace();
    m_state = State::kFragment;
  } else if (m_base->m_scheme != "file") {
    // 3.
    m_state = State::kRelative;
    --m_pointer;
  } else {
    // 4.
    m_state = State::kFile;
    --m_pointer;
  }
  return {};
}

Parser::Step Parser::special_relative_or_authority_state() {
  if (c() == '/' && remaining_starts_with("/")) {
    // 1.
    m_state = State::kSpecialAuthorityIgnoreSlashes;
    ++m_pointer;
  } else {
    // 2.
    m_state = State::kRelative;
    --m_pointer;
  }
  return {};
}

Parser::Step Parser::path_or_authority_state() {
  if (c() == '/') {
    // 1.
    m_state = State::kAuthority;
  } else {
    // 2.
    m_state = State::kPath;
    --m_pointer;
  }
  return {};
}

Parser::Step Parser::relative_state() {
  // 2.
  set_scheme(m_base->m_scheme);
  const int ch = c();
  if (ch == '/' || (is_special() && ch == '\\')) {
    // 3-4.
    m_state = State::kRelativeSlash;
    return {};
  }
  // 5.1
  copy_authority_from_base();
  m_url.m_path = m_base->m_path;
  m_url.m_query = m_base->m_query;
  if (ch == '?') {
    // 5.2
    m_url.m_query.emplace();
    m_state = State::kQuery;
  } else if (ch == '#') {
    // 5.3
    m_url.m_fragment.emplace();
    m_state = State::kFragment;
  } else if (ch != kEof) {
    // 5.4
    m_url.m_query.reset();
    shorten_path();
    m_state = State::kPath;
    --m_pointer;
  }
  return {};
}

Parser::Step Parser::relative_slash_state() {
  const int ch = c();
  if (is_special() && (ch == '/' || ch == '\\')) {
    // 1.
    m_state = State::kSpecialAuthorityIgnoreSlashes;
  } else if (ch == '/') {
    // 2.
    m_state = State::kAuthority;
  } else {
    // 3.
    copy_authority_from_base();
    m_state = State::kPath;
    --m_pointer;
  }
  return {};
}

Parser::Step Parser::special_authority_slashes_state() {
  if (c() == '/' && remaining_starts_with("/")) {
    // 1.
    m_state = State::kSpecialAuthorityIgnoreSlashes;
    ++m_pointer;
  } else {
    // 2.
    m_state = State::kSpecialAuthorityIgnoreSlashes;
    --m_pointer;
  }
  return {};
}

Parser::Step Parser::special_authority_ignore_slashes_state() {
  const int ch = c();
  if (ch != '/' && ch != '\\') {
    // 1.
    m_state = State::kAuthority;
    --m_pointer;
  }
  // 2. Otherwise skip the slash.
  return {};
}

// Whether `c` ends the authority, and with it the host and the port.
bool Parser::ends_authority(int c) const {
  return c == kEof || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\');
}

// The buffer is empty whenever this state is entered and after each "@", and
// between those it only collects input bytes. So one call takes the whole run
// up to the next "@" or the end of the authority (step 3 for each byte) and
// then handles that byte, with the buffer as a view of the run.
Parser::Step Parser::authority_state() {
  static constexpr detail::ByteSet kStop = detail::make_byte_set("@/?#");
  static constexpr detail::ByteSet kSpecialStop = detail::make_byte_set("@/?#\\");
  const std::size_t start = m_pointer;
  m_pointer = detail::find_byte_in(m_input, m_pointer, is_special() ? kSpecialStop : kStop);
  const std::string_view buffer = m_input.substr(start, m_pointer - start);
  const int ch = c();
  if (ch == '@') {
    // 1.2 An earlier "@" belongs to the credentials.
    if (m_at_sign_seen) {
      (m_password_token_seen ? m_url.m_password : m_url.m_username) += "%40";
    }
    // 1.3
    m_at_sign_seen = true;
    // 1.4 Split the buffer at its first ":" into username and password.
    const auto& userinfo = detail::encode_set(detail::Set::kUserinfo);
    for (char code_point : buffer) {
      if (code_point == ':' && !m_password_token_seen) {
        m_password_token_seen = true;
        continue;
      }
      std::string& target = m_password_token_seen ? m_url.m_password : m_url.m_username;
      const auto byte = static_cast<unsigned char>(code_point);
      if (userinfo[byte]) {
        detail::percent_encode_byte(byte, target);
      } else {
        target += code_point;
      }
    }
    // 1.5 (the next call starts a new buffer)
  } else {
    // 2.1 Credentials without a host.
    if (m_at_sign_seen && buffer.empty()) {
      return std::unexpected(ParseError::kEmptyHost);
    }
    // 2.2 Go back to the start of the host.
    m_pointer -= buffer.size() + 1;
    m_state = State::kHost;
  }
  return {};
}

// As in the authority state, the buffer starts empty and only collects input
// bytes until a ":" outside brackets or the end of the authority, so one call
// takes that run (step 4 for each byte) and keeps the buffer as a view of it.
Parser::Step Parser::host_state() {
  static constexpr detail::ByteSet kStop = detail::make_byte_set(":[]/?#");
  static constexpr detail::ByteSet kSpecialStop = detail::make_byte_set(":[]/?#\\");
  const auto& stop = is_special() ? kSpecialStop : kStop;
  const std::size_t start = m_pointer;
  for (;; ++m_pointer) {
    m_pointer = detail::find_byte_in(m_input, m_pointer, stop);
    const int ch = c();
    if ((ch == ':' && !m_inside_brackets) || ends_authority(ch)) {
      break;
    }
    // 4.
    if (ch == '[') {
      m_inside_brackets = true;
    }
    if (ch == ']') {
      m_inside_brackets = false;
    }
  }
  const std::string_view buffer = m_input.substr(start, m_pointer - start);
  const auto kind = is_special() ? detail::HostKind::kSpecial : detail::HostKind::kOpaque;
  if (c() == ':') {
    // 2.1 A port without a host.
    if (buffer.empty()) {
      return std::unexpected(ParseError::kEmptyHost);
    }
    // 2.3-2.5
    auto host = detail::parse_host(buffer, kind);
    if (!host) {
      return std::unexpected(host.error());
    }
    m_url.m_host = std::move(*host);
    m_state = State::kPort;
  } else {
    --m_pointer;
    // 3.1 Special URLs need a host.
    if (is_special() && buffer.empty()) {
      return std::unexpected(ParseError::kEmptyHost);
    }
    // 3.3-3.5 (an empty buffer of a non-special URL is the empty host)
    if (buffer.empty()) {
      m_url.m_host.emplace();
    } else {
      auto host = detail::parse_host(buffer, kind);
      if (!host) {
        return std::unexpected(host.error());
      }
      m_url.m_host = std::move(*host);
    }
    m_state = State::kPathStart;
  }
  return {};
}

// The buffer only ever holds the digits since the state began, so one call
// reads them all (step 1 for each) and then handles the byte after them.
Parser::Step Parser::port_state() {
  const std::size_t start = m_pointer;
  while (m_pointer < m_input.size() &&
         detail::is_ascii_digit(static_cast<unsigned char>(m_input[m_pointer]))) {
    ++m_pointer;
  }
  const std::string_view buffer = m_input.substr(start, m_pointer - start);
  if (!ends_authority(c())) {
    // 3.
    return std::unexpected(ParseError::kInvalidPortNumber);
  }
  // 2.1 Leading zeros are allowed, so count the value rather than the digits.
  if (!buffer.empty()) {
    std::uint32_t port = 0;
    for (char digit : buffer) {
      port = port * 10 + static_cast<std::uint32_t>(digit - '0');
      if (port > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(ParseError::kInvalidPortNumber);
      }
    }
    const auto fallback = default_port(m_url.m_scheme);
    if (fallback && *fallback == port) {
      m_url.m_port.reset();
    } else {
      m_url.m_port = static_cast<std::uint16_t>(port);
    }
  }
  // 2.3
  m_state = State::kPathStart;
  --m_pointer;
  return {};
}

Parser::Step Parser::file_state() {
  // 1-2.
  set_scheme("file");
  m_url.m_host.emplace();
  const int ch = c();
  if (ch == '/' || ch == '\\') {
    // 3.
    m_state = State::kFileSlash;
  } else if (m_base != nullptr && m_base->m_scheme == "file") {
    // 4.1
    m_url.m_host = m_base->m_host;
    m_url.m_path = m_base->m_path;
    m_url.m_query = m_base->m_query;
    if (ch == '?') {
      // 4.2
      m_url.m_query.emplace();
      m_state = State::kQuery;
    } else if (ch == '#') {
      // 4.3
      m_url.m_fragment.emplace();
      m_state = State::kFragment;
    } else if (ch != kEof) {
      // 4.4.1
      m_url.m_query.reset();
      if (!starts_with_windows_drive_letter(m_input.substr(m_pointer))) {
        // 4.4.2
        shorten_path();
      } else {
        // 4.4.3
        m_url.m_path.clear();
      }
      // 4.4.4
      m_state = State::kPath;
      --m_pointer;
    }
  } else {
    // 5.
    m_state = State::kPath;
    --m_pointer;
  }
  return {};
}

Parser::Step Parser::file_slash_state() {
  const int ch = c();
  if (ch == '/' || ch == '\\') {
    // 1.
    m_state = State::kFileHost;
    return {};
  }
  // 2.1
  if (m_base != nullptr && m_base->m_scheme == "file") {
    m_url.m_host = m_base->m_host;
    // 2.1.2 Keep the base's drive letter.
    const std::string_view base_path = m_base->m_path;
    if (!starts_with_windows_drive_letter(m_input.substr(std::min(m_pointer, m_input.size()))) &&
        base_path.size() >= 3) {
      const std::size_t end = base_path.find('/', 1);
      const std::string_view first =
          base_path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
      if (is_normalized_windows_drive_letter(first)) {
        append_segment(first);
      }
    }
  }
  // 2.2
  m_state = State::kPath;
  --m_pointer;
  return {};
}

Parser::Step Parser::file_host_state() {
  const int ch = c();
  if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
    --m_pointer;
    if (is_windows_drive_letter(m_buffer)) {
      // 1. The buffer is kept and becomes the first path segment.
      m_state = State::kPath;
    } else if (m_buffer.empty()) {
      // 2.
      m_url.m_host.emplace();
      m_state = State::kPathStart;
    } else {
      // 3.1-3.2
      auto host = detail::parse_host(m_buffer, detail::HostKind::kSpecial);
      if (!host) {
        return std::unexpected(host.error());
      }
      // 3.3
      if (*host == "localhost") {
        host->clear();
      }
      // 3.4, 3.6
      m_url.m_host = std::move(*host);
      m_buffer.clear();
      m_state = State::kPathStart;
    }
  } else {
    // 2.
    m_buffer += static_cast<char>(ch);
  }
  return {};
}

Parser::Step Parser::path_start_state() {
  const int ch = c();
  if (is_special()) {
    // 1.
    m_state = State::kPath;
    if (ch != '/' && ch != '\\') {
      --m_pointer;
    }
  } else if (ch == '?') {
    // 2.
    m_url.m_query.emplace();
    m_state = State::kQuery;
  } else if (ch == '#') {
    // 3.
    m_url.m_fragment.emplace();
    m_state = State::kFragment;
  } else if (ch != kEof) {
    // 4.
    m_state = State::kPath;
    if (ch != '/') {
      --m_pointer;
    }
  }
  return {};
}

// This state's buffer is written straight to the end of the path, after the
// "/" that step 1.4.2 would put before it, rather than copied there when the
// segment is complete; m_segment_start is the index of that "/". A dot
// segment is taken off again, so the path ends up exactly as if the buffer
// had been appended at the end. The file host state may leave a drive letter
// in m_buffer, which moves to the path when the segment starts.
void Parser::start_segment() {
  m_segment_start = m_url.m_path.size();
  m_url.m_path += '/';
  if (!m_buffer.empty()) {
    m_url.m_path += m_buffer;
    m_buffer.clear();
  }
}

Parser::Step Parser::path_state() {
  const int ch = c();
  const bool slash = ch == '/' || (is_special() && ch == '\\');
  if (ch == kEof || slash || ch == '?' || ch == '#') {
    if (m_segment_start == kNoSegment) {
      start_segment();
    }
    std::string& path = m_url.m_path;
    const std::size_t segment_start = m_segment_start;
    const std::string_view buffer = std::string_view(path).substr(segment_start + 1);
    m_segment_start = kNoSegment;
    if (is_double_dot_segment(buffer)) {
      // 1.2 Go up one level; a trailing ".." still leaves a directory.
      path.resize(segment_start);
      shorten_path();
      if (!slash) {
        append_segment("");
      }
    } else if (is_single_dot_segment(buffer)) {
      // 1.3
      path.resize(segment_start);
      if (!slash) {
        append_segment("");
      }
    } else if (m_url.m_scheme == "file" && segment_start == 0 && is_windows_drive_letter(buffer)) {
      // 1.4.1 A drive letter as the first segment of a file path.
      path[segment_start + 2] = ':';
    }
    // 1.4.2 (the segment is in place already) and 1.5 (the buffer is empty)
    if (ch == '?') {
      // 1.6
      m_url.m_query.emplace();
      m_state = State::kQuery;
    } else if (ch == '#') {
      // 1.7
      m_url.m_fragment.emplace();
      m_state = State::kFragment;
    }
    return {};
  }
  // 2.3 Consume the rest of the segment at once.
  if (m_segment_start == kNoSegment) {
    start_segment();
  }
  static constexpr auto kSegment = detail::make_component_table(detail::Set::kPath, "/?#");
  static constexpr auto kSpecialSegment = detail::make_component_table(detail::Set::kPath, "/?#\\");
  m_pointer += detail::percent_encode_until(
      m_input.substr(m_pointer), is_special() ? kSpecialSegment : kSegment, m_url.m_path);
  --m_pointer;
  return {};
}

Parser::Step Parser::opaque_path_state() {
  const int ch = c();
  if (ch == '?') {
    // 1.
    m_url.m_query.emplace();
    m_state = State::kQuery;
  } else if (ch == '#') {
    // 2.
    m_url.m_fragment.emplace();
    m_state = State::kFragment;
  } else if (ch == ' ') {
    // 3. A space before a query or fragment would be lost on reparsing.
    const std::string_view rest = remaining();
    if (rest.starts_with("?") || rest.starts_with("#")) {
      m_url.m_path += "%20";
    } else {
      m_url.m_path += ' ';
    }
  } else if (ch != kEof) {
    // 4.3
    const auto byte = static_cast<unsigned char>(ch);
    if (detail::encode_set(detail::Set::kC0Control)[byte]) {
      detail::percent_encode_byte(byte, m_url.m_path);
    } else {
      m_url.m_path += static_cast<char>(byte);
    }
  }
  return {};
}

Parser::Step Parser::query_state() {
  // The encoding is always UTF-8, which encodes code point by code point, so
  // each byte goes straight into the query instead of through a buffer.
  std::string& query = *m_url.m_query;
  static constexpr auto kQuery = detail::make_component_table(detail::Set::kQuery, "#");
  static constexpr auto kSpecialQuery =
      detail::make_component_table(detail::Set::kSpecialQuery, "#");
  m_pointer += detail::percent_encode_until(m_input.substr(m_pointer),
                                            is_special() ? kSpecialQuery : kQuery, query);
  if (c() == '#') {
    // 2.4
    m_url.m_fragment.emplace();
    m_state = State::kFragment;
  }
  return {};
}

Parser::Step Parser::fragment_state() {
  // 1.3 The rest of the input is the fragment.
  if (m_pointer < m_input.size()) {
    detail::percent_encode(m_input.substr(m_pointer), detail::encode_set(detail::Set::kFragment),
                           *m_url.m_fragment);
    m_pointer = m_input.size();
  }
  return {};
}

// Shorten a URL's path: drop its last segment, except a lone drive letter of
// a file URL.
void Parser::shorten_path() {
  std::string& path = m_url.m_path;
  // 2.
  if (m_url.m_scheme == "file" && path.size() == 3 &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
    return;
  }
  // 3.
  const std::size_t last = path.rfind('/');
  if (last != std::string::npos) {
    path.resize(last);
  }
}

namespace {

char* put(char* out, std::string_view s) {
  std::memcpy(out, s.data(), s.size());
  return out + s.size();
}

}  // namespace

// The URL serializer. The length is known up front, so href is written in
// one go into a buffer of exactly that size.
void Url::serialize() {
  char port[8];
  const std::size_t port_length =
      m_port ? static_cast<std::size_t>(std::to_chars(port, port + sizeof port, *m_port).ptr - port)
             : 0;
  const bool credentials = m_host && (!m_username.empty() || !m_password.empty());
  // 3. Keep an empty first segment from reading as an authority.
  const bool dot_prefix = !m_host && !m_opaque_path && m_path.starts_with("//");
  std::size_t size = m_scheme.size() + 1 + m_path.size();
  if (m_host) {
    size += 2 + m_host->size() + (m_port ? 1 + port_length : 0);
    if (credentials) {
      size += m_username.size() + (m_password.empty() ? 0 : 1 + m_password.size()) + 1;
    }
  }
  if (dot_prefix) {
    size += 2;
  }
  if (m_query) {
    size += 1 + m_query->size();
  }
  if (m_fragment) {
    size += 1 + m_fragment->size();
  }

  m_href.resize_and_overwrite(size, [&](char* begin, std::size_t) {
    char* out = begin;
    // 1.
    out = put(out, m_scheme);
    *out++ = ':';
    if (m_host) {
      // 2.1-2.4
      out = put(out, "//");
      if (credentials) {
        out = put(out, m_username);
        if (!m_password.empty()) {
          *out++ = ':';
          out = put(out, m_password);
        }
        *out++ = '@';
      }
      out = put(out, *m_host);
      // 2.5
      if (m_port) {
        *out++ = ':';
        out = put(out, std::string_view(port, port_length));
      }
    } else if (dot_prefix) {
      // 3.
      out = put(out, "/.");
    }
    // 4-6.
    out = put(out, m_path);
    if (m_query) {
      *out++ = '?';
      out = put(out, *m_query);
    }
    if (m_fragment) {
      *out++ = '#';
      out = put(out, *m_fragment);
    }
    return static_cast<std::size_t>(out - begin);
  });
}

std::string Url::host() const {
  if (!m_host) {
    return {};
  }
  if (!m_port) {
    return *m_host;
  }
  return *m_host + ":" + std::to_string(*m_port);
}

std::string Url::port() const {
  return m_port ? std::to_string(*m_port) : std::string();
}

std::string Url::search() const {
  return m_query && !m_query->empty() ? "?" + *m_query : std::string();
}

std::string Url::hash() const {
  return m_fragment && !m_fragment->empty() ? "#" + *m_fragment : std::string();
}

bool Url::is_special() const {
  return is_special_scheme(m_scheme);
}

std::string Url::origin() const {
  if (m_scheme == "blob") {
    // The origin of the URL that the path holds, for http(s) only.
    const auto inner = parse(m_path);
    if (inner && (inner->m_scheme == "http" || inner->m_scheme == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (m_scheme == "ftp" || m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" ||
      m_scheme == "wss") {
    return m_scheme + "://" + host();
  }
  return "null";
}

std::expected<Url, ParseError> parse(std::string_view input, const Url* base) {
  // The parser writes straight into the URL that is returned. Every path
  // returns `result` itself, so that the compiler can construct it in the
  // caller's place instead of moving the whole record out.
  std::expected<Url, ParseError> result;
  // Checked first so that no work is done on input of that size.
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    result = std::unexpected(ParseError::kTooLong);
    return result;
  }
  // 1-3. Trim C0 controls and spaces, drop tabs and newlines, read as UTF-8.
  std::string storage;
  const std::string_view prepared = detail::prepare_input(input, storage);
  if (const auto parsed = Parser(prepared, base, *result).run(); !parsed) {
    result = std::unexpected(parsed.error());
  }
  return result;
}

}  // namespace pellix::url
