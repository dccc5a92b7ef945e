// Server certificates the user chose to trust, one per host and SHA-256
// fingerprint, kept in a small JSON file in the settings folder:
//
//   {
//     "certificates": [
//       {"host": "erp.example.com", "sha256": "AB:CD:...", "pem": "-----BEGIN CERTIFICATE-----..."}
//     ]
//   }
//
// The certificate itself is kept because the web view must be handed the
// certificate, not its fingerprint; the fingerprint is checked against it
// when it is applied.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::browser {

inline constexpr std::string_view kTrustedCertificatesFileName = "trusted-certificates.json";
// A company's own certificate authority, as PEM, trusted for the server's pages.
inline constexpr std::string_view kServerAuthorityFileName = "server-ca.pem";

struct TrustedCertificate {
  std::string host;    // lower case
  std::string sha256;  // "AB:CD:..." (32 upper-case hex pairs)
  std::string pem;
  friend bool operator==(const TrustedCertificate&, const TrustedCertificate&) = default;
};

// "AB:CD:..." for a digest.
std::string format_fingerprint(std::span<const std::uint8_t> digest);

// A SHA-256 fingerprint written with or without colons, in either case, in
// the form above; nothing when it is not 32 hex pairs.
std::optional<std::string> normalize_fingerprint(std::string_view text);

// The entries of the file's text. Whatever is not a well-formed entry is
// left out, and so is a second entry for the same host and fingerprint; a
// text that is not such a file at all has no entries.
std::vector<TrustedCertificate> parse_trusted_certificates(std::string_view text);

std::string serialize_trusted_certificates(const std::vector<TrustedCertificate>& entries);

// The entries of the file; a missing, unreadable or malformed file has none.
std::vector<TrustedCertificate> read_trusted_certificates(const std::filesystem::path& file);

bool is_trusted(const std::vector<TrustedCertificate>& entries, std::string_view host,
                std::string_view sha256);

// Adds the entry to the file (creating its folder), keeping every valid entry
// already there; the file is replaced atomically. Errors are the system's
// texts; an entry that is not well formed is refused with a text of its own.
std::expected<void, std::string> remember_trusted_certificate(const std::filesystem::path& file,
                                                              TrustedCertificate entry);

}  // namespace pellix::browser
