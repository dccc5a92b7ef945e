// The shell's own page for a window whose page could not be shown: a failed
// top-level load, a web process that ended, or a first answer with nothing to
// show. Built as one self-contained HTML text that a backend loads in place
// of the failing address; everything taken from the address or the error is
// escaped, so a hostile server name or error text stays text.
//
// The page runs at kErrorPageBase, an address of a scheme that nothing
// serves and no page may navigate to: its origin is one no server page
// shares, so a page of the failing server (one that opened the window, say)
// cannot reach into it, and it is not the local origin, so it never gets the
// bridge. The window keeps the failing address as the one it shows and
// loads again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellix::browser {

inline constexpr std::string_view kErrorPageScheme = "pellix-error";
inline constexpr std::string_view kErrorPageBase = "pellix-error://error/";
// Where "Try again" sends the page: the window answers by loading the
// failing address again.
inline constexpr std::string_view kTryAgainAddress = "pellix-error://error/try-again";

// Why a window shows the error page. The backend maps its own errors onto
// these; each has one line in plain words.
enum class LoadFailureKind {
  kNameNotResolved,
  kConnectionRefused,
  kConnectionReset,
  kTimedOut,
  kNetworkUnreachable,
  kCertificate,
  kWebProcessCrashed,
  kWebProcessOutOfMemory,
  kWebProcessEnded,
  kNoPage,          // the answer had no content (204, 205)
  kRefusedAddress,  // the server sent the window to an address it never opens
  kDownload,        // the answer was a file to save, not a page
  kRestrictedPort,  // a port browsers never connect to (the Fetch bad ports)
  kOther,
};

// What was wrong with a server's certificate, as a set of bits.
enum CertificateProblem : std::uint32_t {
  kCertificateUnknownAuthority = 1U << 0,  // self-signed or an unknown issuer
  kCertificateBadIdentity = 1U << 1,       // made out for another host name
  kCertificateNotActivated = 1U << 2,
  kCertificateExpired = 1U << 3,
  kCertificateRevoked = 1U << 4,
  kCertificateInsecure = 1U << 5,  // a weak algorithm or key
  kCertificateOtherProblem = 1U << 6,
};

struct CertificateFailure {
  std::string host;
  std::uint32_t problems = 0;
  std::string sha256_fingerprint;  // "AB:CD:..."
};

// A user may decide to trust a certificate only for problems they can judge
// by comparing a fingerprint: an issuer the system does not know, a name
// that does not match, an expiry date passed. A revoked or weak certificate,
// or one with a problem of unknown kind, is never offered.
bool user_can_judge(std::uint32_t problems);

// Whether browsers refuse to connect to the port: the bad ports of the
// Fetch standard (https://fetch.spec.whatwg.org/#bad-port), which belong to
// other services (mail, ssh, X11 and the like).
bool is_restricted_port(int port);

// Whether another attempt may succeed once the network is back: the failures
// of reaching the server, not answers it gave.
bool worth_retrying_when_online(LoadFailureKind kind);

// The heading and the one line in plain words for each kind.
std::string_view failure_heading(LoadFailureKind kind);
std::string_view failure_line(LoadFailureKind kind);

// One sentence per problem in the set, in a fixed order, joined by spaces.
std::string certificate_problem_text(std::uint32_t problems);

struct ErrorPage {
  std::string address;  // the address that failed; shown and loaded again by "Try again"
  LoadFailureKind kind = LoadFailureKind::kOther;
  std::string technical;  // the failing layer's own text, shown below the plain line
  std::optional<CertificateFailure> certificate;
  // Whether the window offers trusting the certificate outside the page.
  bool trust_offered = false;
  // Where the person chooses another server, in the shell's menu words
  // ("File → Server settings…"); empty: the page gives no such hint.
  std::string origin_settings_path;
};

// Text for HTML content and for quoted attribute values.
std::string escape_html(std::string_view text);

// The whole document. It carries its own styles (light and dark) and one
// fixed script for "Try again"; it loads nothing.
std::string build_error_page(const ErrorPage& page);

}  // namespace pellix::browser
