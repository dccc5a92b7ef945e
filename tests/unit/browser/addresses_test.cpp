// The one reading of an address: schemes, hosts and ports, and the origin
// test, as the web view itself reads them.
#include "platform/browser/addresses.h"

#include <gtest/gtest.h>

namespace pellix::browser {
namespace {

// Runs tables of address strings through the functions that split, compare and rewrite an address,
// and checks the plain results. The same parts matter throughout: scheme, host and port. Text that
// does not parse has a fixed outcome in each table: empty parts, no shared origin, and no
// rewriting. The tests share no state, so a row can be added to one table without touching the
// others.
TEST(Addresses, SchemeHostAndPort) {
  struct Case {
    const char* address;
    const char* scheme;
    const char* site;
  };
  const Case cases[] = {
      {"https://erp.example.com/login", "https", "erp.example.com"},
      {"HTTPS://ERP.Example.COM:8443/", "https", "erp.example.com:8443"},
      // A default port is no port of its own.
      {"https://erp.example.com:443/", "https", "erp.example.com"},
      {"http://127.0.0.1:3100/x", "http", "127.0.0.1:3100"},
      {"http://[::1]:8080/", "http", "::1:8080"},
      {"pellix://LOCALHOST/index.html", "pellix", "localhost"},
      {"pellix-error://error/try-again", "pellix-error", "error"},
      {"file:///home/user/a.pdf", "file", ""},
      {"mailto:a@example.com", "mailto", ""},
      {"about:blank", "about", ""},
      {"http://[bad/", "", ""},
      {"not an address", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scheme_of(c.address), c.scheme) << c.address;
    EXPECT_EQ(site_of(c.address), c.site) << c.address;
    EXPECT_EQ(has_scheme(c.address, c.scheme), *c.scheme != '\0') << c.address;
  }
  EXPECT_FALSE(has_scheme("file:///etc/passwd", "http"));
  EXPECT_EQ(host_and_port("https://a.example:8443/")->port, 8443);
  EXPECT_EQ(host_and_port("https://a.example/")->port, std::nullopt);
}

TEST(Addresses, SameOriginIsSchemeHostAndPort) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The host is compared whole, so a longer host that merely begins with localhost is another
  // origin. User info is ignored, and a port of 443 on https equals no port. An address without a
  // host has no origin to share, which is why about:blank does not even match itself.
  const Case cases[] = {
      {"pellix://localhost/index.html", "pellix://localhost/", true},
      {"PELLIX://LOCALHOST/x", "pellix://localhost/", true},
      {"pellix://user@localhost/x", "pellix://localhost/", true},
      {"pellix://localhost.evil.example/", "pellix://localhost/", false},
      {"pellix://localhost:8080/", "pellix://localhost/", false},
      {"http://localhost/", "pellix://localhost/", false},
      {"https://erp.example.com/a", "https://erp.example.com:443/b", true},
      {"https://erp.example.com/", "http://erp.example.com/", false},
      {"about:blank", "about:blank", false},
      {"", "", false},
      {"not a url", "pellix://localhost/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_origin(c.a, c.b), c.same) << c.a << " ~ " << c.b;
    // The answer must not depend on which address comes first, so each row is checked both ways.
    EXPECT_EQ(same_origin(c.b, c.a), c.same) << c.b << " ~ " << c.a;
  }
}

TEST(Addresses, AbsoluteAndRootPath) {
  EXPECT_TRUE(is_absolute("https://erp.example.com/"));
  EXPECT_FALSE(is_absolute("index.html"));
  EXPECT_FALSE(is_absolute("/index.html"));
  struct Case {
    const char* address;
    const char* rooted;
  };
  // The slash goes in where the host part ends, before a "?" or "#", and an empty query keeps its
  // "?". The encoded %3F in the user info must not be taken for the start of the query.
  const Case cases[] = {
      {"pellix://localhost", "pellix://localhost/"},
      {"pellix://localhost?x=1#y", "pellix://localhost/?x=1#y"},
      {"pellix://localhost#y", "pellix://localhost/#y"},
      {"pellix://localhost?", "pellix://localhost/?"},
      {"pellix://u%3Fser@localhost?x", "pellix://u%3Fser@localhost/?x"},
      {"pellix://localhost/a", "pellix://localhost/a"},
      {"mailto:a@example.com", "mailto:a@example.com"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(with_root_path(c.address), c.rooted) << c.address;
  }
}

}  // namespace
}  // namespace pellix::browser
