#include "platform/browser/spell_languages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellix::browser {
namespace {

using Languages = std::vector<std::string>;

TEST(SpellCheckingLanguages, FollowTheLocaleAmongInstalledDictionaries) {
  const std::set<std::string> english{"en_US"};
  const std::set<std::string> many{"de_AT", "de_CH", "de_DE", "en_AU", "en_GB",
                                   "en_US", "fr",    "fr_FR", "pt_BR", "sv_SE"};
  struct Case {
    LocaleSettings locale;
    const std::set<std::string>* installed;
    Languages expected;
  };
  const std::vector<Case> cases = {
      {{.lang = "en_US.UTF-8"}, &english, {"en_US"}},
      {{.lang = "de_DE.UTF-8"}, &many, {"de_DE"}},
      {{.lang = "de_AT.UTF-8@euro"}, &many, {"de_AT"}},
      // A country with no dictionary of its own: another of its language.
      {{.lang = "de_LU.UTF-8"}, &many, {"de_DE"}},
      {{.lang = "en_NZ.UTF-8"}, &many, {"en_US"}},
      {{.lang = "pt_PT.UTF-8"}, &many, {"pt_BR"}},
      // A language alone: its own dictionary, or the one of its home country.
      {{.language = "fr", .lang = "fr_FR.UTF-8"}, &many, {"fr"}},
      {{.language = "sv", .lang = "sv_SE.UTF-8"}, &many, {"sv_SE"}},
      // Several languages, in the order given, without repeats.
      {{.language = "de_CH:de:en_GB:en", .lang = "de_CH.UTF-8"},
       &many,
       {"de_CH", "de_DE", "en_GB", "en_US"}},
      {{.language = "fr:fr:de", .lang = "fr_FR.UTF-8"}, &many, {"fr", "de_DE"}},
      // At most a few.
      {{.language = "de_AT:de_CH:de_DE:en_AU:en_GB", .lang = "en_US.UTF-8"},
       &many,
       {"de_AT", "de_CH", "de_DE", "en_AU"}},
      // LC_ALL over LC_MESSAGES over LANG.
      {{.lc_all = "fr_FR.UTF-8", .lc_messages = "de_DE.UTF-8", .lang = "en_US.UTF-8"},
       &many,
       {"fr_FR"}},
      {{.lc_messages = "de_DE.UTF-8", .lang = "en_US.UTF-8"}, &many, {"de_DE"}},
      {{.lc_all = "", .lang = "sv_SE.UTF-8"}, &many, {"sv_SE"}},
      // LANGUAGE is not read in the C locale, as gettext does not.
      {{.language = "de", .lang = "C.UTF-8"}, &many, {"en_US"}},
      {{.language = "de", .lc_all = "POSIX"}, &many, {"en_US"}},
      // English when the locale's language has no dictionary or is unknown.
      {{.lang = "ja_JP.UTF-8"}, &many, {"en_US"}},
      {{.lang = "C.UTF-8"}, &english, {"en_US"}},
      {{}, &english, {"en_US"}},
      {{.language = "::x:../../etc", .lang = "$(rm)"}, &english, {"en_US"}},
      {{.lang = "ja_JP.UTF-8"}, nullptr, {}},
  };
  const std::set<std::string> nothing;
  for (const auto& c : cases) {
    const auto& installed = c.installed != nullptr ? *c.installed : nothing;
    EXPECT_EQ(spell_checking_languages(c.locale, installed), c.expected)
        << "LANGUAGE=" << c.locale.language.value_or("-")
        << " LC_ALL=" << c.locale.lc_all.value_or("-")
        << " LC_MESSAGES=" << c.locale.lc_messages.value_or("-")
        << " LANG=" << c.locale.lang.value_or("-");
  }
}

TEST(SpellCheckingLanguages, EnglishFallbackTakesAnyEnglishDictionary) {
  EXPECT_EQ(spell_checking_languages({.lang = "ja_JP.UTF-8"}, {"en_GB", "de_DE"}),
            Languages{"en_GB"});
}

TEST(DictionaryOfFile, OnlyHunspellDictionariesNamedByLanguage) {
  EXPECT_EQ(dictionary_of_file("en_US.dic"), "en_US");
  EXPECT_EQ(dictionary_of_file("fr.dic"), "fr");
  EXPECT_EQ(dictionary_of_file("en_US.aff"), std::nullopt);
  EXPECT_EQ(dictionary_of_file("hyph_en_US.dic"), std::nullopt);
  EXPECT_EQ(dictionary_of_file("pt-BR.dic"), std::nullopt);
  EXPECT_EQ(dictionary_of_file(".dic"), std::nullopt);
  EXPECT_EQ(dictionary_of_file("en_US.dic.bak"), std::nullopt);
}

}  // namespace
}  // namespace pellix::browser
