// Which dictionaries the spell checker uses: those of the languages the user
// reads, as the locale names them, among the dictionaries installed on the
// system; English when none of them is installed.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellix::browser {

// The locale settings that name languages, as the environment holds them.
struct LocaleSettings {
  std::optional<std::string> language = {};     // LANGUAGE: "de_AT:de:en"
  std::optional<std::string> lc_all = {};       // LC_ALL
  std::optional<std::string> lc_messages = {};  // LC_MESSAGES
  std::optional<std::string> lang = {};         // LANG
};

// At most this many dictionaries: every word is looked up in each.
inline constexpr std::size_t kMaxSpellCheckingLanguages = 4;

// The dictionary names ("en_US", "de_DE") to check spelling with, best first.
// The languages come from LANGUAGE (a list; ignored when the locale is "C" or
// "POSIX", as gettext does), or else from the first of LC_ALL, LC_MESSAGES
// and LANG that is set. A language with a country takes that dictionary
// when it is installed, else another of its language; a language alone
// takes its own dictionary, the one of the country of the same name
// ("de" → "de_DE"), or else the first of its language ("en" prefers en_US).
// With none of them installed, English; with no English either, nothing.
std::vector<std::string> spell_checking_languages(const LocaleSettings& locale,
                                                  const std::set<std::string>& installed);

// The dictionary a file name stands for: "en_US.dic" → "en_US"; nothing for
// any other file.
std::optional<std::string> dictionary_of_file(std::string_view file_name);

}  // namespace pellix::browser
