// The shell's own texts in the user's language. English is the source
// language: every text is written in English in the code, wrapped in _()
// (or n_() where a count chooses the form), and looked up in the message
// catalogue of the locale in force. With no catalogue for that language the
// English text itself comes back.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace pellix::text {

// The message domain: the catalogues are <folder>/<language>/LC_MESSAGES/
// pellix-desktop.mo.
inline constexpr const char* kTextDomain = "pellix-desktop";

// Takes the user's locale from the environment and finds the catalogues in
// locale_folder. Called once by the process entry before any text is built;
// without it every text stays English.
void start_translations(const std::string& locale_folder);

const char* translate(const char* msgid);
const char* translate_plural(const char* singular, const char* plural, unsigned long count);
// The same, for a text whose English is also used elsewhere with another
// meaning; the context tells the two apart in the catalogue.
const char* translate_plural_in(const char* context, const char* singular, const char* plural,
                                unsigned long count);

// The language of the catalogue in force as a BCP 47 tag ("de", "pt-BR"),
// or "en" when the texts are the English source strings.
std::string translation_language();

// The pattern with {0}, {1}, ... replaced by the values. Translations may
// reorder the placeholders; one that names no value is kept as it is.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace pellix::text

namespace pellix {

// The names that the catalogue's extraction looks for (xgettext --keyword).
inline const char* _(const char* msgid) {
  return text::translate(msgid);
}
inline const char* n_(const char* singular, const char* plural, unsigned long count) {
  return text::translate_plural(singular, plural, count);
}
inline const char* nc_(const char* context, const char* singular, const char* plural,
                       unsigned long count) {
  return text::translate_plural_in(context, singular, plural, count);
}
// Marks a text for the catalogue where it is stored untranslated (tables
// built before the locale is known); _() translates it where it is shown.
constexpr const char* N_(const char* msgid) {
  return msgid;
}

}  // namespace pellix
