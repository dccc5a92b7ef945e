// Where new-window requests and navigations to other schemes go.
#include "platform/browser/link_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pellix::browser {
namespace {

constexpr std::string_view kLocal = "pellix";
constexpr std::string_view kServer = "https://erp.example.com";
constexpr std::string_view kServerPage = "https://erp.example.com/invoices/42";

const char* name(LinkTarget target) {
  switch (target) {
    case LinkTarget::kWebView:
      return "web view";
    case LinkTarget::kShellWindow:
      return "shell window";
    case LinkTarget::kDesktop:
      return "desktop";
    case LinkTarget::kNowhere:
      return "nowhere";
  }
  return "?";
}

struct NewWindowCase {
  std::string target;
  std::string opener;
  std::optional<std::string> server;
  LinkTarget expected;
};

TEST(RouteNewWindow, Table) {
  const std::string server(kServer);
  const std::string page(kServerPage);
  const NewWindowCase cases[] = {
      // The server's own pop-ups stay in the shell.
      {"https://erp.example.com/print/42", page, server, LinkTarget::kShellWindow},
      {"https://ERP.example.com:443/x", page, server, LinkTarget::kShellWindow},
      {"", page, server, LinkTarget::kShellWindow},
      {"about:blank", page, server, LinkTarget::kShellWindow},
      // A server URL with a path is still that origin.
      {"https://erp.example.com/b", page, server + "/app/", LinkTarget::kShellWindow},
      // Any other origin is another site: the user's browser.
      {"http://erp.example.com/print/42", page, server, LinkTarget::kDesktop},
      {"https://erp.example.com:8443/", page, server, LinkTarget::kDesktop},
      {"https://help.example.com/", page, server, LinkTarget::kDesktop},
      // A page that is not the server's gets no shell window, even for the
      // server's own address, and no blank window.
      {"https://erp.example.com/x", "https://idp.example.net/login", server, LinkTarget::kDesktop},
      {"about:blank", "https://idp.example.net/login", server, LinkTarget::kNowhere},
      {"https://erp.example.com/x", page, std::nullopt, LinkTarget::kDesktop},
      {"https://erp.example.com/x", page, std::string("not a url"), LinkTarget::kDesktop},
      {"https://erp.example.com/x", "pellix://localhost/index.html", server, LinkTarget::kDesktop},
      // Mail and telephone go to their handler...
      {"mailto:billing@example.com?subject=Invoice%2042", page, server, LinkTarget::kDesktop},
      {"tel:+49301234567", page, server, LinkTarget::kDesktop},
      // ...and no other scheme leaves the shell.
      {"ssh://admin@10.0.0.1", page, server, LinkTarget::kNowhere},
      {"smb://fileserver/share", page, server, LinkTarget::kNowhere},
      {"vscode://file/etc/passwd", page, server, LinkTarget::kNowhere},
      {"mailto:?attach=/etc/passwd", page, server, LinkTarget::kNowhere},
      {"file:///etc/passwd", page, server, LinkTarget::kNowhere},
      {"FILE:///home/user/tax-2024.pdf", page, server, LinkTarget::kNowhere},
      {"javascript:alert(1)", page, server, LinkTarget::kNowhere},
      {"data:text/html,<script>alert(1)</script>", page, server, LinkTarget::kNowhere},
      {"blob:https://erp.example.com/0b6f", page, server, LinkTarget::kNowhere},
      {"about:config", page, server, LinkTarget::kNowhere},
      {"pellix://localhost/index.html", page, server, LinkTarget::kNowhere},
      {"Pellix://localhost/", page, server, LinkTarget::kNowhere},
      {"::not a url", page, server, LinkTarget::kNowhere},
  };
  for (const auto& c : cases) {
    const std::optional<std::string_view> server_url =
        c.server ? std::optional<std::string_view>(*c.server) : std::nullopt;
    EXPECT_STREQ(name(route_new_window(c.target, c.opener, server_url)), name(c.expected))
        << "target " << c.target << " from " << c.opener;
  }
}

TEST(RouteNavigation, Table) {
  const std::pair<std::string, LinkTarget> cases[] = {
      {"https://idp.example.net/authorize?x=1", LinkTarget::kWebView},
      {"http://127.0.0.1:8080/", LinkTarget::kWebView},
      {"pellix://localhost/index.html", LinkTarget::kWebView},
      {"about:blank", LinkTarget::kWebView},
      {"blob:https://erp.example.com/0b6f", LinkTarget::kWebView},
      {"data:text/plain,x", LinkTarget::kWebView},
      // The web view's own rules keep network pages from files.
      {"file:///etc/passwd", LinkTarget::kWebView},
      {"mailto:billing@example.com", LinkTarget::kDesktop},
      {"tel:+49301234567", LinkTarget::kDesktop},
      // Schemes of other programs are not handed out at all.
      {"sms:+49301234567", LinkTarget::kNowhere},
      {"ms-word:ofe|u|https://erp.example.com/doc.docx", LinkTarget::kNowhere},
      {"view-source:file:///etc/passwd", LinkTarget::kNowhere},
      {"ghelp:///etc/passwd", LinkTarget::kNowhere},
      {"mailto:a@example.com?attach=/etc/passwd", LinkTarget::kNowhere},
  };
  for (const auto& [target, expected] : cases) {
    EXPECT_STREQ(name(route_navigation(target, kLocal)), name(expected)) << target;
  }
}

// What the web view shows, it shows to the shell and its own page; a page
// of the network, or a redirect from anywhere, never takes a window onto
// the user's files.
TEST(RefusedInView, Table) {
  struct Case {
    const char* target;
    bool redirect;
    bool from_remote_page;
    bool refused;
  };
  const Case cases[] = {
      {"file:///etc/passwd", false, false, false},
      {"file:///etc/passwd", false, true, true},
      {"file:///etc/passwd", true, false, true},
      {"FILE:///etc/passwd", true, true, true},
      {"https://erp.example.com/", true, true, false},
      {"about:blank", false, true, false},
      {"data:text/plain,x", true, true, false},
      // Not shown by the web view at all: route_navigation's to judge.
      {"mailto:billing@example.com", false, true, false},
      {"not a url", true, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        refused_in_view(c.target, {.redirect = c.redirect, .from_remote_page = c.from_remote_page}),
        c.refused)
        << c.target << " redirect=" << c.redirect << " remote=" << c.from_remote_page;
  }
}

TEST(MayHandToDesktop, Table) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com/", true},
      {"http://127.0.0.1:8080/x?y#z", true},
      {"HTTPS://Example.COM/", true},
      {"mailto:a@example.com", true},
      {"MAILTO:a@example.com", true},
      {"mailto:a@example.com,b@example.com", true},
      {"mailto:?to=a@example.com&cc=b@example.com&bcc=c@example.com", true},
      {"mailto:a@example.com?subject=Invoice%2042&body=Please%20find%20attached%20the%20invoice",
       true},
      {"mailto:a@example.com?Subject=Hi&In-Reply-To=%3C1@example.com%3E", true},
      {"mailto:a@example.com?body=Terms%20%26%20conditions", true},
      {"tel:+1", true},
      {"tel:+49-30-1234567", true},
      // A file to attach, however the field is spelled or hidden.
      {"mailto:?attach=/etc/passwd", false},
      {"mailto:a@example.com?subject=x&attach=/etc/passwd", false},
      {"mailto:a@example.com?ATTACH=/etc/passwd", false},
      {"mailto:a@example.com?Attachment=file:///etc/passwd", false},
      {"mailto:a@example.com?attachments=/etc/passwd", false},
      {"mailto:a@example.com?%61ttach=/etc/passwd", false},
      {"mailto:a@example.com?attach", false},
      {"mailto:a@example.com?%20attach%20=/etc/passwd", false},
      {"mailto:a@example.com?subject=x%26attach%3D/etc/passwd", false},
      {"mailto:a@example.com?subject=x;attach=/etc/passwd", false},
      {"mailto:a@example.com%3Fattach=/etc/passwd", false},
      // Fields mail programs know beyond a message's own.
      {"mailto:a@example.com?x-mailer-file=/etc/passwd", false},
      {"mailto:a@example.com?from=boss@example.com", false},
      // Everything that is not on the list.
      {"file:///etc/passwd", false},
      {"file://server/share/x", false},
      {"view-source:file:///etc/passwd", false},
      {"view-source:https://example.com/", false},
      {"ghelp:///etc/passwd", false},
      {"help:///etc/passwd", false},
      {"help:gnome-help", false},
      {"resource:///org/gtk/x", false},
      {"trash:///", false},
      {"smb://server/share", false},
      {"sftp://host/etc/passwd", false},
      {"ssh://admin@host", false},
      {"vscode://file/etc/passwd", false},
      {"ftp://example.com/", false},
      {"sms:+1", false},
      {"javascript:void(0)", false},
      {"JavaScript:alert(1)", false},
      {"data:,x", false},
      {"blob:https://a/b", false},
      {"about:blank", false},
      {"pellix://localhost/", false},
      {"", false},
      {"relative/path", false},
  };
  for (const auto& [target, expected] : cases) {
    EXPECT_EQ(may_hand_to_desktop(target), expected) << target;
  }
}

// One press buys one request out of the window, whatever the page asks for.
TEST(OutsideActions, OnePressBuysOne) {
  OutsideActions actions;
  EXPECT_FALSE(actions.take(true)) << "nothing pressed yet";
  actions.user_input();
  EXPECT_FALSE(actions.take(false)) << "not from a gesture";
  EXPECT_TRUE(actions.take(true));
  for (int i = 0; i < 40; ++i) {
    EXPECT_FALSE(actions.take(true)) << "request " << i << " of the same press";
  }
  actions.user_input();
  EXPECT_TRUE(actions.take(true)) << "a new press buys a new one";
  EXPECT_FALSE(actions.take(true));
}

TEST(OutsideActions, PressesDoNotAddUp) {
  OutsideActions actions;
  for (int i = 0; i < 10; ++i) {
    actions.user_input();  // typing into a field, say
  }
  EXPECT_TRUE(actions.take(true));
  EXPECT_FALSE(actions.take(true));
}

}  // namespace
}  // namespace pellix::browser
