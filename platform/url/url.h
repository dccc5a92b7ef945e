// A URL parser that follows the WHATWG URL Standard: the basic URL parser
// (with and without a base URL), the host parser and the URL serializer.
// Input is UTF-8; ill-formed byte sequences read as U+FFFD.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::url {

// Why a parse failed. Several of the standard's failure kinds share one of
// these; the mapping is documented next to the parser.
enum class ParseError {
  kEmptyHost,
  kInvalidInternationalDomainName,
  kInvalidPortNumber,
  kInvalidIpv4Address,
  kInvalidIpv6Address,
  kInvalidDomainCharacter,
  kRelativeUrlWithoutBase,
  kTooLong,
};

// The fixed English text for each failure kind, e.g. "empty host".
std::string_view to_string(ParseError error);

// A parsed URL record. Only `parse` creates one; it is immutable afterwards.
class Url {
 public:
  // Empty. User-provided, so that value-initialising a Url (as
  // std::expected<Url, ...> does) only runs the member initialisers instead
  // of first zeroing the whole record.
  Url() {}

  // The serialisation of the whole URL.
  const std::string& href() const { return m_href; }
  // The scheme without its ":", always in lower case.
  const std::string& scheme() const { return m_scheme; }
  // The scheme with its ":", as the URL API's `protocol`.
  std::string protocol() const { return m_scheme + ":"; }
  const std::string& username() const { return m_username; }
  const std::string& password() const { return m_password; }
  // True for every URL with a host, including the empty host of "file:///".
  bool has_host() const { return m_host.has_value(); }
  // The serialised host and, if present, ":" and the port.
  std::string host() const;
  // The serialised host alone ("" when there is none).
  std::string hostname() const { return m_host.value_or(std::string()); }
  // The port as decimal text, or "" when absent or the scheme's default.
  std::string port() const;
  std::optional<std::uint16_t> port_number() const { return m_port; }
  // The serialised path ("/a/b", or the opaque path of "mailto:x").
  const std::string& pathname() const { return m_path; }
  bool has_opaque_path() const { return m_opaque_path; }
  // "?" and the query, or "" when the query is absent or empty.
  std::string search() const;
  // "#" and the fragment, or "" when the fragment is absent or empty.
  std::string hash() const;
  // The serialised origin, "null" for an opaque origin.
  std::string origin() const;
  // True for ftp, file, http, https, ws and wss.
  bool is_special() const;

 private:
  friend class Parser;
  void serialize();

  std::string m_scheme;
  std::string m_username;
  std::string m_password;
  std::optional<std::string> m_host;  // already serialised
  std::optional<std::uint16_t> m_port;
  std::string m_path;  // "/"-joined segments, or the opaque path
  bool m_opaque_path = false;
  std::optional<std::string> m_query;
  std::optional<std::string> m_fragment;
  std::string m_href;
};

// Parses `input` against `base` (an absolute URL, or none).
std::expected<Url, ParseError> parse(std::string_view input, const Url* base = nullptr);

}  // namespace pellix::url
