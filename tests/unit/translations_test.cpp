// The shell's texts in the user's language: the placeholders, where the
// catalogues are looked for, and the real German catalogue of the build
// tree, as the shell uses it.
#include "src/shell/translations.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/browser/error_page.h"
#include "platform/browser/permissions.h"
#include "platform/framework/page_texts.h"
#include "platform/text/i18n.h"
#include "src/server/server_url.h"
#include "src/shell/menu.h"
#include "src/shell/settings_window.h"

namespace pellix {
namespace {

struct FillCase {
  std::string pattern;
  std::vector<std::string> values;
  std::string expected;
};

TEST(Fill, ReplacesNumberedPlaceholders) {
  const std::vector<FillCase> cases = {
      {"Download {0}?", {"a.pdf"}, "Download a.pdf?"},
      // A translation may put the values in another order.
      {"{1} von {0}", {"a", "b"}, "b von a"},
      {"{0}{0}", {"x"}, "xx"},
      // A placeholder without a value, and braces that are none, stay.
      {"{1} and {x} and {", {"a"}, "{1} and {x} and {"},
      // A value is never read as a pattern itself.
      {"{0} {1}", {"{1}", "b"}, "{1} b"},
      {"", {"a"}, ""},
  };
  for (const FillCase& c : cases) {
    std::string result;
    if (c.values.size() == 1) {
      result = text::fill(c.pattern, {c.values[0]});
    } else {
      result = text::fill(c.pattern, {c.values[0], c.values[1]});
    }
    EXPECT_EQ(result, c.expected) << c.pattern;
  }
}

TEST(LocaleFolder, BuildTreeOnlyForAnExecutableInsideIt) {
  struct Case {
    std::string executable;
    std::string tree;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"/src/build/src/pellix-desktop", "/src/build", "BUILD"},
      {"/src/build/tests/e2e/fixture", "/src/build/", "BUILD"},
      // Installed: beside the executable's prefix, whichever it is.
      {"/usr/bin/pellix-desktop", "/src/build", "/usr/share/locale"},
      {"/opt/pellix/bin/pellix-desktop", "/src/build", "/opt/pellix/share/locale"},
      // A sibling folder that starts with the same letters is not inside.
      {"/src/build-release/src/pellix-desktop", "/src/build", "/src/build-release/share/locale"},
      {"/src/build", "/src/build", "/share/locale"},
      {"/src/build/src/pellix-desktop", "", "/src/build/share/locale"},
      // Unknown executable: the configured prefix's.
      {"", "/src/build", "FALLBACK"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(locale_folder_for(c.executable, c.tree, "BUILD", "../share/locale", "FALLBACK"),
              c.expected)
        << c.executable << " in " << c.tree;
  }
}

// Without a catalogue the texts are the English source strings, and the
// page gets no translations.
TEST(Translations, EnglishWithoutCatalogue) {
  EXPECT_STREQ(_("File"), "File");
  EXPECT_STREQ(n_("{0} download blocked", "{0} downloads blocked", 1), "{0} download blocked");
  EXPECT_STREQ(n_("{0} download blocked", "{0} downloads blocked", 2), "{0} downloads blocked");
  EXPECT_EQ(text::translation_language(), "en");
  const auto script = framework::page_texts_script(R"(["Connect", "Remove"])");
  EXPECT_NE(script.find(R"({"lang":"en","texts":{}})"), std::string::npos) << script;
  // Nothing to put in, so nothing is held back from the screen.
  EXPECT_EQ(script.find("pellix-translating"), std::string::npos) << script;
}

// The German catalogue compiled into the build tree, under the German
// locale, as the shell starts under LANG=de_DE.UTF-8.
class German : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("LANGUAGE");
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    text::start_translations(PELLIX_BUILD_LOCALE_DIR);
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (messages == nullptr || std::string(messages).rfind("de_DE", 0) != 0) {
      GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed (scripts/setup makes it)";
    }
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("LC_ALL");
  }
};

TEST_F(German, MenuAndWindowTitle) {
  const framework::MenuBar bar = app_menu();
  ASSERT_EQ(bar.submenus.size(), 1u);
  EXPECT_EQ(bar.submenus[0].label, "Datei");
  std::vector<std::string> labels;
  for (const auto& item : bar.submenus[0].items) {
    labels.push_back(item.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Hauptfenster drucken", "Servereinstellungen …",
                                              "Neu laden", "Pellix beenden"}));
  EXPECT_EQ(settings_window_config().title, "Pellix Desktop — Servereinstellungen");
  EXPECT_EQ(text::translation_language(), "de");
}

TEST_F(German, PluralForms) {
  const auto blocked = [](unsigned long n) {
    return text::fill(n_("{0} download blocked", "{0} downloads blocked", n), {std::to_string(n)});
  };
  EXPECT_EQ(blocked(1), "1 Download blockiert");
  EXPECT_EQ(blocked(3), "3 Downloads blockiert");
  EXPECT_EQ(blocked(0), "0 Downloads blockiert");
}

TEST_F(German, CommandErrorsOfTheShellAreTranslatedAroundTheirDetail) {
  const auto scheme = normalize_server_url("ftp://example.com");
  ASSERT_FALSE(scheme.has_value());
  EXPECT_EQ(scheme.error(),
            "Die Server-Adresse muss mit http:// oder https:// beginnen (erhalten: ftp://)");
}

TEST_F(German, PermissionQuestion) {
  using browser::Permission;
  EXPECT_EQ(browser::permission_question("erp.example.com",
                                         {Permission::kNotifications, Permission::kGeolocation}),
            "erp.example.com möchte Benachrichtigungen anzeigen und Ihren Standort ermitteln");
}

TEST_F(German, ErrorPage) {
  browser::ErrorPage page;
  page.kind = browser::LoadFailureKind::kConnectionRefused;
  page.address = "http://127.0.0.1:9/";
  const std::string html = browser::build_error_page(page);
  EXPECT_NE(html.find("<html lang=\"de\">"), std::string::npos);
  EXPECT_NE(html.find("<h1>Der Server ist nicht erreichbar</h1>"), std::string::npos);
  EXPECT_NE(html.find(">Erneut versuchen</a>"), std::string::npos);
  // The shell's menu path goes into the translated sentence.
  page.origin_settings_path = "Datei \u2192 Servereinstellungen \u2026";
  EXPECT_NE(browser::build_error_page(page).find(
                "Um sich mit einem anderen Server zu verbinden, wählen Sie Datei \u2192 "
                "Servereinstellungen \u2026</p>"),
            std::string::npos);
}

// Only the texts the catalogue translates go to the page; the rest it shows
// in its own English. A list that is not one gives it nothing, not a fault.
TEST_F(German, PageTexts) {
  const auto catalogue = [](std::string_view list) {
    const std::string script = framework::page_texts_script(list);
    const std::size_t open = script.find("Object.freeze(");
    const std::size_t close = script.find(");\n", open);
    return nlohmann::json::parse(script.substr(open + 14, close - open - 14));
  };
  const auto texts = catalogue(R"(["Connect", "Remove", "not in the catalogue", 7])");
  EXPECT_EQ(texts["lang"], "de");
  EXPECT_EQ(texts["texts"], (nlohmann::json{{"Connect", "Verbinden"}, {"Remove", "Entfernen"}}));
  // The page stays hidden until its script has put the texts in.
  EXPECT_NE(framework::page_texts_script(R"(["Connect"])").find("pellix-translating"),
            std::string::npos);
  for (const char* broken : {"", "{", R"({"Connect": 1})", "null"}) {
    EXPECT_EQ(catalogue(broken)["texts"], nlohmann::json::object()) << broken;
  }
}

}  // namespace
}  // namespace pellix
