/*
 * Turns the kind of a failed load and its details into one complete HTML text. build_error_page
 * drives the rest: it asks failure_heading and failure_line for the plain words, adds the rows of
 * facts through fact, and appends the script that try_again_script makes. Text that comes from the
 * ErrorPage passes through escape_html on its way in, while translated phrases and fixed markup
 * are mostly appended as they are. The functions about ports, certificate problems and retrying
 * answer from their arguments alone; no mutable state is shared here, so they can be called in any
 * order.
 */
#include "platform/browser/error_page.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/text/i18n.h"

namespace pellix::browser {
namespace {

constexpr std::uint32_t kJudgeableProblems =
    kCertificateUnknownAuthority | kCertificateBadIdentity | kCertificateExpired;

// In the order a reader wants them: who issued it, whom it names, when.
constexpr std::array<std::pair<std::uint32_t, std::string_view>, 7> kProblemSentences = {{
    {kCertificateUnknownAuthority,
     N_("It was not issued by an authority this computer trusts (a self-signed certificate, or one "
        "from a company's own authority).")},
    {kCertificateBadIdentity, N_("It was made out for a different host name.")},
    {kCertificateNotActivated, N_("It is not valid yet; check this computer's date and time.")},
    {kCertificateExpired, N_("It has expired.")},
    {kCertificateRevoked, N_("Its issuer has revoked it.")},
    {kCertificateInsecure, N_("It uses an algorithm or key that is no longer safe.")},
    {kCertificateOtherProblem, N_("It could not be checked.")},
}};

// The page's own look, in the settings page's colours, light and dark.
constexpr std::string_view kStyle = R"css(
:root {
  color-scheme: light dark;
  --bg: #ffffff;
  --fg: #171717;
  --muted: #525252;
  --field-bg: #f4f4f5;
  --border: #d4d4d8;
  --primary: #2563eb;
  --primary-fg: #ffffff;
  --warning: #b45309;
}
@media (prefers-color-scheme: dark) {
  :root {
    --bg: #171717;
    --fg: #fafafa;
    --muted: #a3a3a3;
    --field-bg: #262626;
    --border: #404040;
    --primary: #3b82f6;
    --warning: #fbbf24;
  }
}
* { box-sizing: border-box; }
body {
  margin: 0;
  background: var(--bg);
  color: var(--fg);
  font-family: system-ui, -apple-system, "Segoe UI", sans-serif;
  font-size: 15px;
  line-height: 1.5;
}
.page { max-width: 560px; margin: 0 auto; padding: 48px 24px 40px; }
h1 { font-size: 22px; margin: 0 0 8px; }
.lede { margin: 0 0 6px; }
.technical { color: var(--muted); font-size: 13px; margin: 0 0 20px; overflow-wrap: anywhere; }
dl { display: grid; grid-template-columns: max-content 1fr; gap: 6px 16px; margin: 0 0 20px;
     padding: 14px 16px; border: 1px solid var(--border); border-radius: 8px;
     background: var(--field-bg); }
dt { font-weight: 600; }
dd { margin: 0; overflow-wrap: anywhere; }
code { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 13px; }
.fingerprint { display: block; overflow-wrap: normal; line-height: 1.6; }
.note { margin: 0 0 20px; }
.note.warning { color: var(--warning); }
.actions { display: flex; gap: 10px; margin: 0 0 16px; }
.button {
  display: inline-block; min-height: 44px; padding: 10px 18px; border-radius: 8px;
  border: 1px solid var(--primary); background: var(--primary); color: var(--primary-fg);
  font-weight: 600; text-decoration: none;
}
.button:focus-visible { outline: 2px solid var(--primary); outline-offset: 2px; }
.hint { color: var(--muted); font-size: 13px; margin: 0; }
)css";

// The page's own origin is not the failing address's, so it cannot load that
// address itself as a reload; the window does, when asked at the address
// kept for it. The link's own target is there for a window without script.
std::string try_again_script() {
  // The address is pasted into a quoted script string without escaping. That works because
  // kTryAgainAddress is a fixed constant holding no quote or backslash; a value that varies would
  // need escaping for script first.
  std::string script =
      "document.getElementById(\"retry\").addEventListener(\"click\", function (event) {"
      " event.preventDefault(); location.href = \"";
  script += kTryAgainAddress;
  script += "\"; });";
  return script;
}

// Looks at the start of the address and nothing more, so a malformed rest still passes.
// build_error_page uses the answer to decide whether the address may become a link target.
bool is_web_address(std::string_view address) {
  auto starts_with_ci = [&](std::string_view prefix) {
    if (address.size() < prefix.size()) {
      return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = address[i];
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
      }
      if (c != prefix[i]) {
        return false;
      }
    }
    return true;
  };
  return starts_with_ci("http://") || starts_with_ci("https://");
}

// Appends one name and value pair to the open list. The value is escaped here, but the name goes
// in as it stands, so callers pass fixed or translated words as the name and put anything taken
// from the failure into the value.
void fact(std::string& out, std::string_view name, std::string_view value, bool code) {
  out += "<dt>";
  out += name;
  out += "</dt><dd>";
  out += code ? "<code>" : "";
  out += escape_html(value);
  out += code ? "</code>" : "";
  out += "</dd>";
}

}  // namespace

// An empty set gives false, as there is nothing to judge, and one bit outside the mask spoils the
// whole set. Expired with revoked is 8 + 16 = 24; the mask is 1 + 2 + 8 = 11, so 16 is left over
// and the answer is false. Expired with a bad identity is 10, which leaves 0 and gives true.
bool user_can_judge(std::uint32_t problems) {
  return problems != 0 && (problems & ~kJudgeableProblems) == 0;
}

bool is_restricted_port(int port) {
  // https://fetch.spec.whatwg.org/#bad-port
  static constexpr int kBadPorts[] = {
      0,    1,    7,    9,    11,   13,   15,   17,   19,   20,   21,   22,   23,    25,
      37,   42,   43,   53,   69,   77,   79,   87,   95,   101,  102,  103,  104,   109,
      110,  111,  113,  115,  117,  119,  123,  135,  137,  139,  143,  161,  179,   389,
      427,  465,  512,  513,  514,  515,  526,  530,  531,  532,  540,  548,  554,   556,
      563,  587,  601,  636,  989,  990,  993,  995,  1719, 1720, 1723, 2049, 3659,  4045,
      4190, 5060, 5061, 6000, 6566, 6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080,
  };
  // The binary search needs the table in ascending order. A port added out of place could be
  // missed, and could hide its neighbours from the search too.
  return std::ranges::binary_search(kBadPorts, port);
}

// A kind added to the enum later falls into the default and counts as not worth retrying until it
// is listed here. A restricted port is among those, although it shares its heading with the
// network failures.
bool worth_retrying_when_online(LoadFailureKind kind) {
  switch (kind) {
    case LoadFailureKind::kNameNotResolved:
    case LoadFailureKind::kConnectionRefused:
    case LoadFailureKind::kConnectionReset:
    case LoadFailureKind::kTimedOut:
    case LoadFailureKind::kNetworkUnreachable:
      return true;
    default:
      return false;
  }
}

// There is no default case, so a compiler that checks switches over enums can point out a kind
// without a heading. kOther, and a value outside the enum, reach the general text after the
// switch.
std::string_view failure_heading(LoadFailureKind kind) {
  switch (kind) {
    case LoadFailureKind::kNameNotResolved:
    case LoadFailureKind::kConnectionRefused:
    case LoadFailureKind::kConnectionReset:
    case LoadFailureKind::kTimedOut:
    case LoadFailureKind::kNetworkUnreachable:
      return _("Cannot reach the server");
    case LoadFailureKind::kRestrictedPort:
      return _("Cannot reach the server");
    case LoadFailureKind::kCertificate:
      return _("The server's certificate is not trusted");
    case LoadFailureKind::kWebProcessCrashed:
    case LoadFailureKind::kWebProcessOutOfMemory:
    case LoadFailureKind::kWebProcessEnded:
      return _("The page stopped working");
    case LoadFailureKind::kNoPage:
    case LoadFailureKind::kRefusedAddress:
    case LoadFailureKind::kDownload:
      return _("The server sent no page to show");
    case LoadFailureKind::kOther:
      break;
  }
  return _("The page could not be loaded");
}

// Follows the same pattern as failure_heading: each kind has its own sentence, and a new kind
// needs a case in both functions to get more than the general words.
std::string_view failure_line(LoadFailureKind kind) {
  switch (kind) {
    case LoadFailureKind::kNameNotResolved:
      return _("The server's name could not be found. Check the address for typing mistakes.");
    case LoadFailureKind::kConnectionRefused:
      return _(
          "The server refused the connection. It may not be running, or the address may name "
          "the wrong port.");
    case LoadFailureKind::kConnectionReset:
      return _("The connection to the server was broken off before it answered.");
    case LoadFailureKind::kTimedOut:
      return _("The server did not answer in time.");
    case LoadFailureKind::kNetworkUnreachable:
      return _("This computer cannot reach the server's network. Check its network connection.");
    case LoadFailureKind::kCertificate:
      return _(
          "The server's identity could not be verified, so the connection was stopped before "
          "anything was sent.");
    case LoadFailureKind::kWebProcessCrashed:
      return _("The page stopped unexpectedly.");
    case LoadFailureKind::kWebProcessOutOfMemory:
      return _("The page was stopped because it used too much memory.");
    case LoadFailureKind::kWebProcessEnded:
      return _("The page was stopped.");
    case LoadFailureKind::kNoPage:
      return _("The server answered without a page to show.");
    case LoadFailureKind::kRefusedAddress:
      return _("The server tried to send this window to an address that Pellix does not open.");
    case LoadFailureKind::kDownload:
      return _("The server answered with a file to download instead of a page.");
    case LoadFailureKind::kRestrictedPort:
      return _(
          "Pellix does not connect to this port: it belongs to other kinds of service, and "
          "web browsers never use it. Check the port in the server address.");
    case LoadFailureKind::kOther:
      break;
  }
  return _("Pellix could not load the server's page.");
}

// Walks the table rather than the bits, so the order of the sentences is the table's. For 10 (2 +
// 8) the result is "It was made out for a different host name. It has expired." An empty set, or
// bits the table does not list, give an empty string.
std::string certificate_problem_text(std::uint32_t problems) {
  std::string out;
  for (const auto& [bit, sentence] : kProblemSentences) {
    if ((problems & bit) != 0) {
      if (!out.empty()) {
        out += ' ';
      }
      // The lookup takes a C string, and data() of a string_view promises no terminating zero by
      // itself. The table's views are made from whole string literals, which end in one. N_ only
      // marks the text there; the translation happens here, at the time of the call.
      out += _(sentence.data());
    }
  }
  return out;
}

// Works in one pass over the input, so the ampersands that the replacements bring in are not
// escaped again. Both kinds of quote are replaced, which is why the result also fits inside a
// quoted attribute. Call it once for each piece of text: a second call would show the entities
// themselves to the reader.
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\0':
        // The HTML parser would drop it or replace it; say so plainly.
        out += "&#xFFFD;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string build_error_page(const ErrorPage& page) {
  const std::string_view heading = failure_heading(page.kind);
  std::string out;
  // A starting size that saves repeated growing while the pieces are appended; it is no limit on
  // the page's length.
  out.reserve(4096);
  out += "<!doctype html><html lang=\"";
  out += text::translation_language();
  out +=
      "\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  out += heading;
  out += "</title><style>";
  out += kStyle;
  out += "</style></head><body><main class=\"page\"><h1>";
  out += heading;
  out += "</h1><p class=\"lede\" id=\"reason\">";
  out += failure_line(page.kind);
  out += "</p>";
  if (!page.technical.empty()) {
    out += "<p class=\"technical\" id=\"technical\">";
    out += escape_html(page.technical);
    out += "</p>";
  }
  out += "<dl id=\"facts\">";
  fact(out, _("Server"), page.address, true);
  if (page.certificate) {
    const CertificateFailure& certificate = *page.certificate;
    fact(out, _("Host"), certificate.host, false);
    fact(out, _("Problem"), certificate_problem_text(certificate.problems), false);
    // Written out by hand instead of through fact, because fact would escape the break marks put
    // between the pairs, and because this row has its own class and id.
    if (!certificate.sha256_fingerprint.empty()) {
      out += "<dt>";
      out += _("SHA-256 fingerprint");
      out += "</dt><dd><code class=\"fingerprint\" id=\"fingerprint\">";
      // Lines break between pairs only, never inside one.
      const std::string fingerprint = escape_html(certificate.sha256_fingerprint);
      // The break marks are added after escaping, or they would appear as text. Escaping neither
      // changes a colon nor produces one, so each break lands behind a colon of the fingerprint
      // itself.
      for (char c : fingerprint) {
        out += c;
        if (c == ':') {
          out += "<wbr>";
        }
      }
      out += "</code></dd>";
    }
  }
  out += "</dl>";
  if (page.certificate) {
    // The choice is the caller's: user_can_judge is not asked here, so trust_offered has to agree
    // with what the window really offers.
    if (page.trust_offered) {
      out += "<p class=\"note\" id=\"trust\">";
      out +=
          _("If this is your server's own certificate, compare its fingerprint with the one your "
            "administrator gave you. To trust it, choose “Trust Certificate…” in the "
            "bar above this page.");
      out += "</p>";
    } else {
      out += "<p class=\"note warning\" id=\"trust\">";
      out += _("This certificate cannot be trusted. Ask the server's administrator to replace it.");
      out += "</p>";
    }
  }
  out += "<div class=\"actions\"><a class=\"button\" id=\"retry\" role=\"button\" href=\"";
  // An address that is neither http nor https, such as one with a "javascript:" scheme, is still
  // shown among the facts but does not become a link target. The link then points to "#", and the
  // script's click handler does the work.
  out += is_web_address(page.address) ? escape_html(page.address) : std::string("#");
  out += "\">";
  out += _("Try again");
  out += "</a></div>";
  if (!page.origin_settings_path.empty()) {
    out += "<p class=\"hint\" id=\"hint\">";
    // The path is filled in before escaping, so one call covers both the translated sentence and
    // the path.
    out += escape_html(
        text::fill(_("To connect to another server, choose {0}"), {page.origin_settings_path}));
    out += "</p>";
  }
  out += "</main><script>";
  // The script comes after the link in the document, so the element it looks up by id already
  // exists when it runs. It is not passed through escape_html, because HTML does not decode
  // entities inside a script element.
  out += try_again_script();
  out += "</script></body></html>";
  return out;
}

}  // namespace pellix::browser
