/*
 * Keeps the certificates a user chose to trust, each tied to one host, in a JSON file, and answers
 * whether a host and fingerprint are among them. Entries pass through normalize_entry on the way
 * in, both from the file and from remember_trusted_certificate, so that is_trusted can compare
 * plain strings. A fingerprint has one stored form, upper case pairs with colons, made by
 * format_fingerprint; a host is stored in lower case. Adding an entry reads the file, appends and
 * replaces the whole file.
 */
#include "platform/browser/trusted_certificates.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/system/files.h"
#include "platform/system/os_error.h"

namespace pellix::browser {
namespace {

using Json = nlohmann::json;

// The length of a SHA-256 digest: 64 hex digits, or 95 characters when written with colons.
constexpr std::size_t kDigestBytes = 32;
// Far more than any number of certificates a user trusts by hand.
constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
constexpr std::string_view kPemBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kPemEnd = "-----END CERTIFICATE-----";

// Takes both cases and gives -1 for anything else, which normalize_fingerprint checks before it
// does sums with the result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// A host as the web view compares it: ASCII, lower case, nothing that could
// not appear in an address's host.
std::optional<std::string> normalize_host(std::string_view host) {
  if (host.empty() || host.size() > 255) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(host.size());
  for (char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    // The cast makes bytes outside ASCII compare as 0x80 and above where char is signed. A colon
    // is let through, so a host written with a port is a different host from the one without.
    if (byte <= 0x20 || byte >= 0x7F || c == '/' || c == '\\' || c == '?' || c == '#' || c == '@') {
      return std::nullopt;
    }
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// Looks only for the two marker lines, the end after the beginning; the text between them is not
// decoded.
bool looks_like_pem_certificate(std::string_view pem) {
  const auto begin = pem.find(kPemBegin);
  return begin != std::string_view::npos &&
         pem.find(kPemEnd, begin + kPemBegin.size()) != std::string_view::npos;
}

// All three fields must pass or there is no entry. The PEM text is kept as it came.
std::optional<TrustedCertificate> normalize_entry(const TrustedCertificate& entry) {
  auto host = normalize_host(entry.host);
  auto sha256 = normalize_fingerprint(entry.sha256);
  if (!host || !sha256 || !looks_like_pem_certificate(entry.pem)) {
    return std::nullopt;
  }
  return TrustedCertificate{std::move(*host), std::move(*sha256), entry.pem};
}

// The first entry for a host and fingerprint stays; a later one is dropped even if its PEM text
// differs.
void add_unique(std::vector<TrustedCertificate>& entries, TrustedCertificate entry) {
  if (!is_trusted(entries, entry.host, entry.sha256)) {
    entries.push_back(std::move(entry));
  }
}

}  // namespace

std::string format_fingerprint(std::span<const std::uint8_t> digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(digest.size() * 3);
  for (std::uint8_t byte : digest) {
    // A colon goes before each byte but the first: 0x0A, 0xFF becomes "0A:FF". An empty digest
    // gives an empty string.
    if (!out.empty()) {
      out += ':';
    }
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

// Decodes the text to bytes and formats them again, so that upper or lower case, with or without
// colons, all end as the same string.
std::optional<std::string> normalize_fingerprint(std::string_view text) {
  // Either 64 hex digits, or 32 pairs with one colon between each two.
  std::string hex;
  if (text.find(':') != std::string_view::npos) {
    // 32 pairs and 31 colons make 32 * 3 - 1 = 95 characters.
    if (text.size() != kDigestBytes * 3 - 1) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Counting from 0, the colons stand at 2, 5, 8 and so on up to 92. A colon in a digit's
      // place is copied to `hex` and fails in hex_value.
      if (i % 3 == 2) {
        if (text[i] != ':') {
          return std::nullopt;
        }
      } else {
        hex += text[i];
      }
    }
  } else {
    hex = text;
  }
  // Needed for the form without colons, whose length is still unchecked. It also makes the length
  // even, so hex[i + 1] below stays in range.
  if (hex.size() != kDigestBytes * 2) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> digest;
  digest.reserve(kDigestBytes);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]);
    const int low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // "aF" gives 10 * 16 + 15 = 175.
    digest.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return format_fingerprint(digest);
}

std::vector<TrustedCertificate> parse_trusted_certificates(std::string_view text) {
  std::vector<TrustedCertificate> entries;
  Json root = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                          /*ignore_comments=*/false);
  // Text that is not JSON parses to a discarded value, since exceptions are off, and leaves by
  // this return as well.
  if (!root.is_object()) {
    return entries;
  }
  auto list = root.find("certificates");
  if (list == root.end() || !list->is_array()) {
    return entries;
  }
  for (const Json& item : *list) {
    if (!item.is_object()) {
      continue;
    }
    auto host = item.find("host");
    auto sha256 = item.find("sha256");
    auto pem = item.find("pem");
    // The types are checked before get<std::string>() below, which throws on any other type. A
    // faulty item is skipped and the rest of the list is still read.
    if (host == item.end() || sha256 == item.end() || pem == item.end() || !host->is_string() ||
        !sha256->is_string() || !pem->is_string()) {
      continue;
    }
    if (auto entry = normalize_entry(
            {host->get<std::string>(), sha256->get<std::string>(), pem->get<std::string>()})) {
      add_unique(entries, std::move(*entry));
    }
  }
  return entries;
}

std::string serialize_trusted_certificates(const std::vector<TrustedCertificate>& entries) {
  Json list = Json::array();
  for (const auto& entry : entries) {
    list.push_back({{"host", entry.host}, {"sha256", entry.sha256}, {"pem", entry.pem}});
  }
  Json root = {{"certificates", std::move(list)}};
  // The PEM text is never checked for UTF-8, and dump() throws on invalid bytes by default; the
  // replace handler substitutes them.
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::vector<TrustedCertificate> read_trusted_certificates(const std::filesystem::path& file) {
  auto text = system::read_regular_file(file, kMaxFileBytes);
  if (!text) {
    return {};
  }
  return parse_trusted_certificates(*text);
}

// Both host and fingerprint must match the same entry, so a certificate accepted for one host is
// not trusted for another. Only the arguments are normalized here: `entries` must already be in
// stored form, as parse_trusted_certificates returns them.
bool is_trusted(const std::vector<TrustedCertificate>& entries, std::string_view host,
                std::string_view sha256) {
  auto wanted_host = normalize_host(host);
  auto wanted_sha256 = normalize_fingerprint(sha256);
  // A host or fingerprint that cannot be normalized is never trusted.
  if (!wanted_host || !wanted_sha256) {
    return false;
  }
  for (const auto& entry : entries) {
    if (entry.host == *wanted_host && entry.sha256 == *wanted_sha256) {
      return true;
    }
  }
  return false;
}

std::expected<void, std::string> remember_trusted_certificate(const std::filesystem::path& file,
                                                              TrustedCertificate entry) {
  // Checked before any disk access, so a bad entry leaves both file and folder as they were.
  auto normalized = normalize_entry(entry);
  if (!normalized) {
    return std::unexpected(std::string("not a certificate that can be remembered"));
  }
  auto entries = read_trusted_certificates(file);
  // Already kept counts as success, and the file is not written again.
  if (is_trusted(entries, normalized->host, normalized->sha256)) {
    return {};
  }
  entries.push_back(std::move(*normalized));
  // A path without a folder part needs none made. An existing folder is no error, so only `ec` is
  // looked at.
  if (const auto folder = file.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return std::unexpected(system::os_error_text(ec));
    }
  }
  return system::replace_file(file, serialize_trusted_certificates(entries));
}

}  // namespace pellix::browser
