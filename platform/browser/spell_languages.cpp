/*
 * Picks spell checking dictionaries from the user's locale settings. spell_checking_languages
 * first builds a list of wanted languages, each cleaned by language_of, and then matches each
 * against the installed names through dictionary_for, dropping repeats. dictionary_of_file goes
 * the other way, from a file name to a dictionary name, using the same language_of rules. Nothing
 * here reads the environment or the disk: the caller passes both in.
 */
#include "platform/browser/spell_languages.h"

#include <algorithm>

namespace pellix::browser {
namespace {

// Unlike std::isalpha, this does not depend on the C locale in force and takes negative char
// values.
bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "de_AT.UTF-8@euro" → "de_AT"; "pt-BR" → "pt_BR"; nothing for "C",
// "POSIX" or anything that is not a language tag.
std::optional<std::string> language_of(std::string_view entry) {
  // With neither mark present the search gives npos, and substr then keeps the whole entry.
  entry = entry.substr(0, entry.find_first_of(".@"));
  if (entry.empty() || entry == "C" || entry == "POSIX") {
    return std::nullopt;
  }
  std::string out(entry);
  std::replace(out.begin(), out.end(), '-', '_');
  const std::size_t underscore = out.find('_');
  const std::string_view language = std::string_view(out).substr(0, underscore);
  // Two or three letters, so a word such as "english" is turned away. Case is left as it came.
  if (language.size() < 2 || language.size() > 3 ||
      !std::all_of(language.begin(), language.end(), is_ascii_alpha)) {
    return std::nullopt;
  }
  if (underscore != std::string::npos) {
    const std::string_view country = std::string_view(out).substr(underscore + 1);
    // Digits are allowed for regions such as "es_419". A second underscore fails the test, so
    // "sr_Latn_RS" gives nothing.
    if (country.empty() || country.size() > 8 ||
        !std::all_of(country.begin(), country.end(),
                     [](char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); })) {
      return std::nullopt;
    }
  }
  return out;
}

// "C.UTF-8" counts as "C". An unset or empty value does not, so LANGUAGE still applies when no
// other setting is there.
bool is_c_locale(const std::optional<std::string>& value) {
  if (!value || value->empty()) {
    return false;
  }
  const std::string_view name = std::string_view(*value).substr(0, value->find_first_of(".@"));
  return name == "C" || name == "POSIX";
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// The installed dictionaries of a language ("de" → "de", "de_AT", "de_DE"),
// sorted.
std::vector<std::string> of_language(std::string_view language,
                                     const std::set<std::string>& installed) {
  std::vector<std::string> found;
  for (const std::string& name : installed) {
    // The underscore check keeps "de" from matching a longer code that merely starts with it; the
    // size check before it keeps the index in range. Walking a std::set gives the sorted order.
    if (name == language || (name.size() > language.size() && name.starts_with(language) &&
                             name[language.size()] == '_')) {
      found.push_back(name);
    }
  }
  return found;
}

// Tries the exact name, then the home country, then the first of the language. For "de_CH" with
// de_AT and de_DE installed the result is de_DE; with de_AT alone it is de_AT.
std::optional<std::string> dictionary_for(const std::string& wanted,
                                          const std::set<std::string>& installed) {
  if (installed.contains(wanted)) {
    return wanted;
  }
  const std::string language = wanted.substr(0, wanted.find('_'));
  const std::vector<std::string> candidates = of_language(language, installed);
  if (candidates.empty()) {
    return std::nullopt;
  }
  // The country a language is best known by: en_US for English, else the
  // country of the same name (de_DE, fr_FR, it_IT).
  const std::string home = language + "_" + (language == "en" ? "US" : upper(language));
  if (installed.contains(home)) {
    return home;
  }
  // Sorted order puts a bare "de" before any "de_XX", so the dictionary without a country wins
  // when it is installed.
  return candidates.front();
}

}  // namespace

std::vector<std::string> spell_checking_languages(const LocaleSettings& locale,
                                                  const std::set<std::string>& installed) {
  std::vector<std::string> wanted;
  // An empty variable counts as unset and passes the choice on. All branches are members of
  // `locale`, so the reference binds to one without a copy.
  const std::optional<std::string>& chosen =
      locale.lc_all && !locale.lc_all->empty()             ? locale.lc_all
      : locale.lc_messages && !locale.lc_messages->empty() ? locale.lc_messages
                                                           : locale.lang;
  if (locale.language && !is_c_locale(chosen)) {
    std::string_view list = *locale.language;
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      if (auto language = language_of(list.substr(0, colon))) {
        wanted.push_back(std::move(*language));
      }
      // The last item needs its own case: npos + 1 wraps to 0, and the loop would start over on
      // the same list forever.
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  // LANGUAGE, when it names anything, is the whole list, as for gettext.
  if (wanted.empty() && chosen) {
    // "C" and "POSIX" give nothing here, which leads to the English fallback at the end.
    if (auto language = language_of(*chosen)) {
      wanted.push_back(std::move(*language));
    }
  }
  std::vector<std::string> languages;
  for (const std::string& language : wanted) {
    auto dictionary = dictionary_for(language, installed);
    // Several languages can end at one dictionary: "de_AT:de" with only de_DE installed lists
    // de_DE once, in the place of the first.
    if (dictionary &&
        std::find(languages.begin(), languages.end(), *dictionary) == languages.end()) {
      languages.push_back(std::move(*dictionary));
      // The limit counts dictionaries found, so languages without one do not use up a place.
      if (languages.size() == kMaxSpellCheckingLanguages) {
        break;
      }
    }
  }
  if (languages.empty()) {
    // en_US is only the first choice: with en_GB as the sole English dictionary, this gives en_GB.
    if (auto english = dictionary_for("en_US", installed)) {
      languages.push_back(std::move(*english));
    }
  }
  return languages;
}

std::optional<std::string> dictionary_of_file(std::string_view file_name) {
  constexpr std::string_view kSuffix = ".dic";
  if (!file_name.ends_with(kSuffix)) {
    return std::nullopt;
  }
  auto language = language_of(file_name.substr(0, file_name.size() - kSuffix.size()));
  // language_of also rewrites and trims, so the result must spell the file name exactly.
  // "pt-BR.dic" would become "pt_BR", a name no file here has, and is refused.
  if (!language || *language + std::string(kSuffix) != file_name) {
    return std::nullopt;
  }
  return language;
}

}  // namespace pellix::browser
