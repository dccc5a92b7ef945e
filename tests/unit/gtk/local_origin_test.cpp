// Which addresses count as the local origin: the whole origin, never a
// prefix of the address.
#include "platform/framework/gtk/local_origin.h"

#include <gtest/gtest.h>

namespace pellix::framework::gtk {
namespace {

TEST(LocalOrigin, IsTheWholeOrigin) {
  struct Case {
    const char* url;
    bool local;
  };
  // Letter case in the scheme and host does not matter and a user name before the host is ignored.
  // A port, another scheme, or a host that merely begins with localhost makes it a different
  // origin.
  const Case cases[] = {
      {"pellix://localhost/index.html", true},
      {"pellix://localhost/", true},
      {"pellix://localhost/nothing/here?x#y", true},
      {"PELLIX://LOCALHOST/index.html", true},
      {"pellix://localhost.evil.example/index.html", false},
      {"pellix://evil.example/index.html", false},
      {"pellix://localhost:8080/index.html", false},
      {"pellix://user@localhost/index.html", true},
      {"http://localhost/index.html", false},
      {"https://pellix.localhost/index.html", false},
      {"http://127.0.0.1:3100/index.html", false},
      {"about:blank", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_local_url(c.url), c.local) << c.url;
  }
}

TEST(LocalOrigin, ConfiguredPagesResolveOntoIt) {
  // A page name with or without a leading slash gives the same address, so exactly one slash
  // follows the host. A full https address passes through unchanged.
  EXPECT_EQ(resolve_page_url("index.html"), "pellix://localhost/index.html");
  EXPECT_EQ(resolve_page_url("/index.html"), "pellix://localhost/index.html");
  EXPECT_EQ(resolve_page_url("https://erp.example.com/"), "https://erp.example.com/");
  EXPECT_EQ(local_origin_pattern(), "pellix://localhost/*");
}

TEST(LocalOrigin, AnEmptyLocalPathBecomesTheRoot) {
  struct Case {
    const char* url;
    const char* address;
  };
  const Case cases[] = {
      {"pellix://localhost", "pellix://localhost/"},
      {"pellix://localhost?x=1#y", "pellix://localhost/?x=1#y"},
      {"pellix://localhost/", "pellix://localhost/"},
      {"pellix://localhost/index.html", "pellix://localhost/index.html"},
      // Only the local origin: elsewhere the address is the page's business.
      {"pellix://other", "pellix://other"},
      {"foo://localhost", "foo://localhost"},
      {"http://127.0.0.1:8080/?a=%", "http://127.0.0.1:8080/?a=%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_view_address(c.url), c.address) << c.url;
  }
}

}  // namespace
}  // namespace pellix::framework::gtk
