#include "platform/text/i18n.h"

#include <clocale>

// glibc carries libintl; a C library without it (MinGW) gets English only.
#if __has_include(<libintl.h>)
#include <libintl.h>
#define PELLIX_HAVE_LIBINTL 1
#endif

namespace pellix::text {

void start_translations(const std::string& locale_folder) {
  std::setlocale(LC_ALL, "");
#ifdef PELLIX_HAVE_LIBINTL
  bindtextdomain(kTextDomain, locale_folder.c_str());
  // The catalogues are UTF-8 whatever the locale's character set: GTK and
  // WebKit take UTF-8 only.
  bind_textdomain_codeset(kTextDomain, "UTF-8");
#else
  (void)locale_folder;
#endif
}

const char* translate(const char* msgid) {
#ifdef PELLIX_HAVE_LIBINTL
  return dgettext(kTextDomain, msgid);
#else
  return msgid;
#endif
}

const char* translate_plural(const char* singular, const char* plural, unsigned long count) {
#ifdef PELLIX_HAVE_LIBINTL
  return dngettext(kTextDomain, singular, plural, count);
#else
  return count == 1 ? singular : plural;
#endif
}

const char* translate_plural_in(const char* context, const char* singular, const char* plural,
                                unsigned long count) {
#ifdef PELLIX_HAVE_LIBINTL
  // The catalogue keys a text with a context as context, EOT, text.
  const std::string key = std::string(context) + '\004' + singular;
  const char* found = dngettext(kTextDomain, key.c_str(), plural, count);
  if (found != plural && std::string_view(found) != key) {
    return found;
  }
#else
  (void)context;
#endif
  return count == 1 ? singular : plural;
}

std::string translation_language() {
  // The empty msgid is the catalogue's header; without a catalogue gettext
  // returns the empty text itself.
  const std::string_view header = translate("");
  constexpr std::string_view kField = "Language:";
  std::size_t at = header.starts_with(kField) ? 0 : header.find("\nLanguage:");
  if (header.empty() || at == std::string_view::npos) {
    return "en";
  }
  at = header.find(':', at) + 1;
  const std::size_t end = header.find('\n', at);
  std::string language;
  for (char c :
       header.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      language += c;
    } else if (c == '_' || c == '-') {
      language += '-';
    } else if (c == '@' || c == '.') {
      break;
    }
  }
  return language.empty() ? "en" : language;
}

std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
        pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
      const auto index = static_cast<std::size_t>(pattern[i + 1] - '0');
      if (index < values.size()) {
        out += *(values.begin() + index);
        i += 2;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace pellix::text
