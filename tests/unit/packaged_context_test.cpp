// The context compiled into the executable: configuration values, permission
// grant and packaged assets.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/framework/acl.h"
#include "platform/framework/builtins.h"
#include "platform/framework/context.h"
#include "platform/updater/minisign.h"
#include "platform/updater/updater_config.h"
#include "src/embedded.h"

namespace pellix::framework {
namespace {

// Decodes the embedded context once, on the first call, and hands later callers the same read-only
// object. The tests compare it with literals, with the web source files on disk and with tables of
// expected decisions. Where the shipped data cannot reach a case, such as several HTML pages, a
// corrupt asset or a bad grant, a test passes hand-made input to the functions under test instead.
// The shared context is const, so the tests do not depend on their order.
const AppContext& packaged() {
  static const AppContext context = [] {
    auto built = build_context(embedded::context());
    // A non-fatal check, because ASSERT_TRUE expands to a plain return and this lambda returns a
    // value. The streamed error() is evaluated only when the check fails, which matters since it
    // may not be read while a value is present. A failure is reported in whichever test asks
    // first.
    EXPECT_TRUE(built.has_value()) << built.error();
    // After a failed build the callers still get a valid reference, to a value-initialised
    // context, and the run goes on to their own checks.
    return built.value_or(AppContext{});
  }();
  return context;
}

TEST(PackagedConfig, IdentityAndMainWindow) {
  const auto& config = packaged().config;
  EXPECT_EQ(config.identity.product_name, "Pellix");
  EXPECT_EQ(config.identity.version, "0.1.0");
  // The parsed version is compared as well as its text, so a change of version has to be made on
  // both lines. The extra parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(config.identity.parsed_version, (SemanticVersion{0, 1, 0}));
  EXPECT_EQ(config.identity.identifier, "com.pellix.desktop");
  EXPECT_EQ(config.identity.package_name, "pellix-desktop");
  EXPECT_EQ(config.identity.description, "Pellix Desktop shell (Phase 4)");
  EXPECT_EQ(config.identity.authors, std::vector<std::string>{"Pellix"});
  EXPECT_EQ(config.frontend_dist, "../www");

  // Fatal, because the next line indexes the first window and an empty list would be read out of
  // bounds.
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_TRUE(main.create);
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Pellix");
  EXPECT_EQ(main.width, 1400);
  EXPECT_EQ(main.height, 900);
  EXPECT_EQ(main.min_width, 900);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_TRUE(main.center);
  EXPECT_TRUE(main.resizable);
  EXPECT_FALSE(main.zoom_hotkeys);
  EXPECT_TRUE(main.javascript);
}

TEST(PackagedConfig, UpdaterChannelIsOneHttpsEndpointWithAMinisignKey) {
  // The context carries the updater settings as JSON, so they are read here with the updater's own
  // reader. A context that builds does not by itself show that this part can be read.
  auto updater = updater::read_updater_config(packaged().config.updater.json);
  ASSERT_TRUE(updater.has_value()) << updater.error();
  ASSERT_EQ(updater->endpoints.size(), 1u);
  // Scheme and path ending are pinned but the host between them is not, so moving the server needs
  // no change here.
  EXPECT_TRUE(updater->endpoints[0].starts_with("https://"));
  EXPECT_TRUE(updater->endpoints[0].ends_with("/releases/desktop/latest.json"));
  // The length alone would accept any 152 characters; the next line shows that the text also
  // decodes as a key.
  EXPECT_EQ(updater->pubkey.size(), 152u);
  EXPECT_TRUE(updater::read_public_key(updater->pubkey).has_value());
  // Every other setting stays at its default: the shipped build checks
  // transport and certificates, and never downgrades.
  EXPECT_FALSE(updater->has_dangerous_option());
  EXPECT_FALSE(updater->allow_downgrades);
  EXPECT_FALSE(updater->require_signed_version);
  EXPECT_TRUE(updater->windows.installer_args.empty());
  EXPECT_EQ(updater->windows.install_mode, updater::InstallMode::kPassive);
}

// Returns a source file byte for byte from the folder the build names in PELLIX_WWW_DIR. Binary
// mode prevents newline translation on Windows, which would break the comparison with the packaged
// bytes. A file that cannot be opened gives an empty string, not an error, and shows up as a
// mismatch in the caller.
std::string read_www(const std::string& name) {
  std::ifstream in(std::string(PELLIX_WWW_DIR) + "/" + name, std::ios::binary);
  // istreambuf_iterator reads raw characters; istream_iterator would skip the blanks and line
  // breaks.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackagedAssets, EveryAssetDecompressesToItsSourceFile) {
  const auto& assets = packaged().assets;
  // The page's files, and the list of its texts for the shell to translate.
  ASSERT_EQ(assets.all().size(), 4u);
  // Asset keys start with a slash, as a URL path does.
  const auto* texts = assets.find("/page-texts.json");
  ASSERT_NE(texts, nullptr);
  auto listed = decompress(*texts);
  ASSERT_TRUE(listed.has_value());
  // The quotes are part of the search, so a longer text such as "Reconnect" does not satisfy it.
  EXPECT_NE(listed->find("\"Connect\""), std::string::npos);
  // These three are compared with their sources, while the text list is checked above for one
  // entry. Packaging another file means raising the count of 4 and, if it has a source in the
  // folder, adding it here.
  for (const char* name : {"index.html", "settings.css", "settings.js"}) {
    const auto* asset = assets.find(std::string("/") + name);
    ASSERT_NE(asset, nullptr) << name;
    auto body = decompress(*asset);
    ASSERT_TRUE(body.has_value()) << body.error();
    EXPECT_EQ(*body, read_www(name)) << name;
    // Compressed, not stored.
    EXPECT_LT(asset->compressed.size(), body->size()) << name;
  }
}

TEST(PackagedAssets, LookupOrder) {
  const auto& assets = packaged().assets;
  struct Case {
    const char* path;
    const char* served;
  };
  // Paths match exactly, so a different case or a trailing slash misses. "/index" finds a file
  // once ".html" is appended. "/settings" does not, because the packaged files with that stem end
  // in .css and .js, and it ends at /index.html like any unknown path.
  const Case cases[] = {
      {"/index.html", "/index.html"},
      {"/settings.css", "/settings.css"},
      {"/settings.js", "/settings.js"},
      {"/index", "/index.html"},
      {"/settings", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/nothing/here", "/index.html"},
      {"/settings.css/", "/index.html"},
      {"/SETTINGS.CSS", "/index.html"},
  };
  for (const auto& c : cases) {
    const auto* asset = assets.lookup(c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->key, c.served) << c.path;
  }
}

// The packaged set has a single HTML page, so the steps between an exact match and the fallback
// need a set made up for them.
TEST(PackagedAssets, LookupTriesHtmlAndIndexBeforeFallingBack) {
  // One placeholder byte serves as the body of each asset: lookup is judged by the key it returns
  // and nothing here is decompressed.
  static const std::uint8_t nothing[] = {0};
  Assets assets(std::vector<EmbeddedAsset>{{"/index.html", nothing},
                                           {"/about.html", nothing},
                                           {"/docs/index.html", nothing},
                                           {"/docs.html", nothing},
                                           {"/guide/index.html", nothing}});
  EXPECT_EQ(assets.lookup("/about")->key, "/about.html");
  // There is no /guide.html in the set, so the second candidate, /guide/index.html, is served.
  EXPECT_EQ(assets.lookup("/guide")->key, "/guide/index.html");
  // p + ".html" comes before p + "/index.html".
  EXPECT_EQ(assets.lookup("/docs")->key, "/docs.html");
  // Found by the first candidate, "/docs/index" with ".html" appended.
  EXPECT_EQ(assets.lookup("/docs/index")->key, "/docs/index.html");
  // Neither /about/index.html nor /about/index/index.html exists, so the fallback answers;
  // /about.html is not considered for this path.
  EXPECT_EQ(assets.lookup("/about/index")->key, "/index.html");
  // Without an /index.html the fallback has nothing to give, so a caller must be ready for a null
  // pointer.
  EXPECT_EQ(Assets(std::vector<EmbeddedAsset>{}).lookup("/"), nullptr);
}

TEST(PackagedAssets, ContentTypes) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/settings.css"), "text/css");
  EXPECT_EQ(content_type_for("/settings.js"), "text/javascript");
  // A key without an extension gets the generic binary type.
  EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

TEST(PackagedAssets, CorruptDataIsAnErrorNotACrash) {
  static const std::uint8_t garbage[] = {0xff, 0xfe, 0x00, 0x12, 0x34};
  auto body = decompress({"/x.html", garbage});
  // Fatal, since error() may not be read from a result that holds a value.
  ASSERT_FALSE(body.has_value());
  // The message carries the asset's key, which tells a reader of the log which file is affected.
  EXPECT_EQ(body.error(), "packaged asset /x.html is corrupt");
}

TEST(Permissions, AdmissionTable) {
  const auto& table = packaged().permissions;
  struct Case {
    const char* command;
    const char* window;
    PageOrigin origin;
    Admission expected;
  };
  // A command without the "core." prefix is admitted by page origin alone, whatever the window. A
  // builtin also needs a window and a permission from the grant: "core.app.version" runs from
  // "main" but is refused from "other", and "core.window.close" is refused even from "main".
  // Remote pages are refused in each row, for known, unknown and empty names alike. Names are
  // case-sensitive, as "core.APP.VERSION" shows.
  const Case cases[] = {
      {"get_server_url", "main", PageOrigin::kLocal, Admission::kRunAppCommand},
      {"get_server_url", "settings", PageOrigin::kLocal, Admission::kRunAppCommand},
      // Shell commands run for local pages in any window.
      {"get_server_url", "other", PageOrigin::kLocal, Admission::kRunAppCommand},
      {"get_server_url", "main", PageOrigin::kRemote, Admission::kRefuse},
      {"set_server_url", "main", PageOrigin::kRemote, Admission::kRefuse},
      {"no_such_command", "main", PageOrigin::kRemote, Admission::kRefuse},
      {"", "main", PageOrigin::kRemote, Admission::kRefuse},
      {"core.app.version", "main", PageOrigin::kLocal, Admission::kRunBuiltin},
      {"core.app.name", "settings", PageOrigin::kLocal, Admission::kRunBuiltin},
      {"core.app.identifier", "settings", PageOrigin::kLocal, Admission::kRunBuiltin},
      {"core.app.version", "main", PageOrigin::kRemote, Admission::kRefuse},
      {"core.app.version", "other", PageOrigin::kLocal, Admission::kRefuse},
      {"core.window.close", "main", PageOrigin::kLocal, Admission::kRefuse},
      {"core.window.set_title", "main", PageOrigin::kLocal, Admission::kRefuse},
      {"core.updater.install", "settings", PageOrigin::kLocal, Admission::kRefuse},
      {"core.APP.VERSION", "main", PageOrigin::kLocal, Admission::kRefuse},
      {"core.", "main", PageOrigin::kLocal, Admission::kRefuse},
  };
  for (const auto& c : cases) {
    // The label omits the origin, so rows that differ just in that are told apart by their
    // expected value.
    EXPECT_EQ(admit(table, c.command, c.window, c.origin), c.expected)
        << c.command << " from " << c.window;
  }
}

TEST(Permissions, BuiltinApplicationInformation) {
  const auto& context = packaged();
  // The result has two layers: the outer one tells whether the name is a builtin that can be run,
  // the inner one holds its reply.
  EXPECT_EQ(run_builtin(context, "core.app.name")->value(), "Pellix");
  EXPECT_EQ(run_builtin(context, "core.app.version")->value(), "0.1.0");
  EXPECT_EQ(run_builtin(context, "core.app.identifier")->value(), "com.pellix.desktop");
  // An unknown name leaves the outer layer empty instead of giving an error reply.
  EXPECT_FALSE(run_builtin(context, "core.app.exit").has_value());
}

TEST(Permissions, RefusalTexts) {
  EXPECT_EQ(not_allowed_text("get_secure_value"), "Command get_secure_value not allowed by ACL");
  // The name is repeated with its original capitals, so the text shows exactly what the page asked
  // for.
  EXPECT_EQ(not_found_text("get_Server_URL"), "Command get_Server_URL not found");
}

TEST(Permissions, GrantFileIsChecked) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The object rows each break one rule and are otherwise well formed, so the expected error shows
  // which check fired. A "remote" entry is refused even when "local" is true, and an unknown
  // permission is named in its error.
  const Case cases[] = {
      {"[]", "the permission grant is not a JSON object"},
      {R"({"local": true, "permissions": []})", "the permission grant must name its windows"},
      {R"({"windows": ["main"], "local": false, "permissions": []})",
       "the permission grant must be for local pages"},
      {R"({"windows": ["main"], "local": true, "remote": {"urls": ["https://*"]},
           "permissions": []})",
       "the permission grant must not grant remote pages anything"},
      {R"({"windows": ["main"], "local": true, "permissions": ["core:everything"]})",
       "unknown permission \"core:everything\""},
  };
  for (const auto& c : cases) {
    auto parsed = parse_permissions(c.json);
    ASSERT_FALSE(parsed.has_value()) << c.json;
    EXPECT_EQ(parsed.error(), c.error);
  }
}

}  // namespace
}  // namespace pellix::framework
