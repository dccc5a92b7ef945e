/*
 * Checks how a failed page load is turned into an HTML error page, and the small functions that
 * feed it: escaping, failure texts, restricted ports, certificate problems and the choice to
 * retry. The page tests fill an ErrorPage, pass it to build_error_page and search the returned
 * string for fragments. Those fragments are exact, so a change of attribute order, spacing or
 * wording in the page breaks them even if it looks the same in a browser. The tests share no state
 * and can run in any order.
 */
#include "platform/browser/error_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellix::browser {
namespace {

TEST(EscapeHtml, EscapesEveryCharacterThatCanEndTextOrAnAttribute) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Escaping must happen exactly once: text that already reads "&amp;" becomes "&amp;amp;", so a
  // second pass would show entities to the user. The NUL case gives its length of 3 because a
  // std::string made from the bare literal would end at "a". Bytes of multi-byte UTF-8 characters
  // pass through unchanged.
  const std::vector<Case> cases = {
      {"erp.example.com", "erp.example.com"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a\"onfocus=\"x", "a&quot;onfocus=&quot;x"},
      {"it's", "it&#39;s"},
      {"&amp;", "&amp;amp;"},
      {std::string("a\0b", 3), "a&#xFFFD;b"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_html(c.in), c.out) << c.in;
  }
}

// Every text that comes from outside, with markup that would run or break
// out of an attribute if it reached the page as it is.
TEST(BuildErrorPage, NothingFromOutsideReachesThePageAsMarkup) {
  // One value carries several ways out of the text: a quote that ends an attribute, event
  // handlers, a tag, and an entity that must not be taken as already escaped.
  const std::string hostile = "x\"autofocus=\"\"onfocus=\"document.title='PWNED'\"<img src=x>&amp;";
  ErrorPage page;
  page.address = "http://" + hostile + ".invalid/";
  page.kind = LoadFailureKind::kCertificate;
  page.technical = "Error resolving " + hostile + "</p><script>bad()</script>";
  // The host and the fingerprint are both hostile here, and the kind is kCertificate so that the
  // page has a reason to show them.
  page.certificate = CertificateFailure{hostile, kCertificateUnknownAuthority, hostile};
  page.trust_offered = true;
  const std::string html = build_error_page(page);

  // Finding no complete copy proves little, since one escaped character would be enough to break
  // the match. The searches below therefore look for the dangerous pieces one by one.
  EXPECT_EQ(html.find(hostile), std::string::npos);
  EXPECT_EQ(html.find("<img"), std::string::npos);
  EXPECT_NE(html.find("&lt;/p&gt;&lt;script&gt;bad()&lt;/script&gt;"), std::string::npos);
  // The word onfocus may still appear as text; what must not appear is the form with a real quote,
  // which escaping turns into "onfocus=&quot;".
  EXPECT_EQ(html.find("onfocus=\""), std::string::npos);
  // The page's own script is the only one.
  EXPECT_EQ(html.find("<script>"), html.rfind("<script>"));
  // The address appears twice, as visible text and as the link target, and needs escaping in both
  // places. The expected value uses escape_html itself, so its correctness rests on the EscapeHtml
  // test.
  EXPECT_NE(html.find("<code>http://" + escape_html(hostile) + ".invalid/</code>"),
            std::string::npos);
  EXPECT_NE(html.find("href=\"http://" + escape_html(hostile) + ".invalid/\""), std::string::npos);
}

TEST(BuildErrorPage, TryAgainLinksOnlyToWebAddresses) {
  struct Case {
    std::string address;
    std::string href;
  };
  // The scheme is matched without regard to case, but the address is kept as written. "http:" has
  // the right scheme and still gets "#", because it names no host. The "&" of a query is escaped
  // inside the attribute, which the browser undoes when it reads the link.
  const std::vector<Case> cases = {
      {"https://erp.example.com/app?x=1&y=2", "https://erp.example.com/app?x=1&amp;y=2"},
      {"HTTP://ERP.EXAMPLE.COM/", "HTTP://ERP.EXAMPLE.COM/"},
      {"javascript:alert(1)", "#"},
      {"file:///etc/passwd", "#"},
      {"about:blank", "#"},
      {"http:", "#"},
  };
  for (const auto& c : cases) {
    // The values go in by position, so this line and the similar one further down depend on the
    // order of ErrorPage's fields.
    ErrorPage page{c.address, LoadFailureKind::kConnectionRefused, "", std::nullopt, false, ""};
    const std::string html = build_error_page(page);
    // The closing quote right after the address makes this a match of the whole href, not just of
    // its beginning.
    EXPECT_NE(html.find("id=\"retry\" role=\"button\" href=\"" + c.href + "\">Try again</a>"),
              std::string::npos)
        << c.address;
  }
}

// The Fetch standard's bad ports at its edges and in between; the ports
// servers use are not among them.
TEST(RestrictedPort, IsTheFetchBadPortList) {
  for (int port : {0, 1, 9, 22, 25, 110, 6000, 6697, 10080}) {
    EXPECT_TRUE(is_restricted_port(port)) << port;
  }
  // 10081 lies just past the highest restricted port tested, and -1 shows that a number that is no
  // port at all is answered with false.
  for (int port : {-1, 2, 80, 443, 3000, 3100, 8080, 8443, 10081, 65535}) {
    EXPECT_FALSE(is_restricted_port(port)) << port;
  }
  // The port is refused for its number, which a regained connection does not change.
  EXPECT_FALSE(worth_retrying_when_online(LoadFailureKind::kRestrictedPort));
}

TEST(BuildErrorPage, CarriesHeadingPlainLineAddressAndHint) {
  // The first five entries must stay the failures of reaching the server, because the loop at the
  // end of this test picks them by index. A new kind has to be added by hand, after those five.
  const std::vector<LoadFailureKind> kinds = {
      LoadFailureKind::kNameNotResolved,    LoadFailureKind::kConnectionRefused,
      LoadFailureKind::kConnectionReset,    LoadFailureKind::kTimedOut,
      LoadFailureKind::kNetworkUnreachable, LoadFailureKind::kCertificate,
      LoadFailureKind::kWebProcessCrashed,  LoadFailureKind::kWebProcessOutOfMemory,
      LoadFailureKind::kWebProcessEnded,    LoadFailureKind::kNoPage,
      LoadFailureKind::kRefusedAddress,     LoadFailureKind::kDownload,
      LoadFailureKind::kRestrictedPort,     LoadFailureKind::kOther,
  };
  std::vector<std::string> lines;
  for (auto kind : kinds) {
    ErrorPage page{"http://127.0.0.1:9/", kind,  "Could not connect",
                   std::nullopt,          false, "File \xE2\x86\x92 Server settings\xE2\x80\xA6"};
    const std::string html = build_error_page(page);
    const std::string line(failure_line(kind));
    EXPECT_NE(html.find("<title>" + std::string(failure_heading(kind)) + "</title>"),
              std::string::npos);
    EXPECT_NE(html.find("<p class=\"lede\" id=\"reason\">" + line + "</p>"), std::string::npos);
    EXPECT_NE(html.find("<p class=\"technical\" id=\"technical\">Could not connect</p>"),
              std::string::npos);
    EXPECT_NE(html.find("File \xE2\x86\x92 Server settings\xE2\x80\xA6"), std::string::npos);
    EXPECT_NE(html.find("prefers-color-scheme: dark"), std::string::npos);
    // Nothing that the page would load from elsewhere.
    EXPECT_EQ(html.find(" src="), std::string::npos);
    lines.push_back(line);
  }
  // One line for each kind of failure of reaching the server.
  for (std::size_t i = 0; i < 5; ++i) {
    // Starting at i + 1 compares each pair once, ten pairs in all. The other kinds are free to
    // share a line.
    for (std::size_t j = i + 1; j < 5; ++j) {
      EXPECT_NE(lines[i], lines[j]);
    }
  }
}

// The shell's words for its settings go into the hint as text; a shell that
// gives none gets no hint.
TEST(BuildErrorPage, HintNamesTheShellsMenuPath) {
  ErrorPage page;
  page.address = "http://127.0.0.1:9/";
  page.kind = LoadFailureKind::kConnectionRefused;
  // The settings path has not been set yet, and an empty one leaves out the whole paragraph, not
  // just its text.
  EXPECT_EQ(build_error_page(page).find("id=\"hint\""), std::string::npos);
  page.origin_settings_path = "Menu <b>&</b> Item";
  EXPECT_NE(build_error_page(page).find("<p class=\"hint\" id=\"hint\">To connect to another "
                                        "server, choose Menu &lt;b&gt;&amp;&lt;/b&gt; Item</p>"),
            std::string::npos);
}

TEST(BuildErrorPage, CertificateFactsAndWhetherTrustIsOffered) {
  ErrorPage page;
  page.address = "https://erp.example.com/";
  page.kind = LoadFailureKind::kCertificate;
  page.certificate = CertificateFailure{
      "erp.example.com", kCertificateUnknownAuthority | kCertificateBadIdentity, "AB:CD"};
  page.trust_offered = true;
  std::string html = build_error_page(page);
  EXPECT_NE(html.find("<dt>Host</dt><dd>erp.example.com</dd>"), std::string::npos);
  // A <wbr> follows the colon so that a long fingerprint can wrap, which means the plain "AB:CD"
  // is not what stands in this element.
  EXPECT_NE(html.find("id=\"fingerprint\">AB:<wbr>CD</code>"), std::string::npos);
  EXPECT_NE(html.find(escape_html(certificate_problem_text(page.certificate->problems))),
            std::string::npos);
  EXPECT_NE(html.find("in the bar above this page"), std::string::npos);

  // Only the flag changes, with the same certificate and problems, so the page's words about trust
  // follow trust_offered and are not worked out again from the problems.
  page.trust_offered = false;
  html = build_error_page(page);
  EXPECT_EQ(html.find("in the bar above this page"), std::string::npos);
  EXPECT_NE(html.find("This certificate cannot be trusted."), std::string::npos);
}

TEST(CertificateProblems, OnlyProblemsAUserCanJudgeAreOffered) {
  struct Case {
    std::uint32_t problems;
    bool judgeable;
  };
  // Every problem in the set has to be one the user can judge: adding kCertificateRevoked to an
  // unknown authority turns the answer to false. Zero is also false, so a check that merely finds
  // no forbidden bit would not be enough.
  const std::vector<Case> cases = {
      {kCertificateUnknownAuthority, true},
      {kCertificateBadIdentity, true},
      {kCertificateExpired, true},
      {kCertificateUnknownAuthority | kCertificateBadIdentity | kCertificateExpired, true},
      {0, false},
      {kCertificateRevoked, false},
      {kCertificateInsecure, false},
      {kCertificateNotActivated, false},
      {kCertificateOtherProblem, false},
      {kCertificateUnknownAuthority | kCertificateRevoked, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(user_can_judge(c.problems), c.judgeable) << c.problems;
  }
}

TEST(CertificateProblems, OneSentencePerProblemInAFixedOrder) {
  // Once combined, the flags are a single number, so the order of the sentences comes from the
  // function and not from the caller.
  EXPECT_EQ(certificate_problem_text(kCertificateExpired | kCertificateBadIdentity),
            "It was made out for a different host name. It has expired.");
  EXPECT_EQ(certificate_problem_text(0), "");
}

TEST(RetryWhenOnline, OnlyForFailuresOfReachingTheServer) {
  EXPECT_TRUE(worth_retrying_when_online(LoadFailureKind::kNameNotResolved));
  EXPECT_TRUE(worth_retrying_when_online(LoadFailureKind::kConnectionRefused));
  EXPECT_TRUE(worth_retrying_when_online(LoadFailureKind::kConnectionReset));
  EXPECT_TRUE(worth_retrying_when_online(LoadFailureKind::kTimedOut));
  EXPECT_TRUE(worth_retrying_when_online(LoadFailureKind::kNetworkUnreachable));
  // From here on the failures are not about reaching the server, so a network that comes back is
  // no reason to load again.
  EXPECT_FALSE(worth_retrying_when_online(LoadFailureKind::kCertificate));
  EXPECT_FALSE(worth_retrying_when_online(LoadFailureKind::kNoPage));
  EXPECT_FALSE(worth_retrying_when_online(LoadFailureKind::kWebProcessCrashed));
  EXPECT_FALSE(worth_retrying_when_online(LoadFailureKind::kOther));
}

}  // namespace
}  // namespace pellix::browser
