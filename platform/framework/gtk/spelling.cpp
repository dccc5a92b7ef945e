/*
 * Turns on WebKit's spell checking for the languages that the locale variables and the installed
 * dictionaries yield together. Dictionary names are first gathered from the user's and the
 * system's folders, then matched with the locale, and the result is set on the default web
 * context.
 */
#include "platform/framework/gtk/spelling.h"

#include <webkit/webkit.h>

#include <set>
#include <string>
#include <vector>

#include "platform/framework/gtk/gobject_ptr.h"
#include "platform/framework/spell_languages.h"
#include "platform/system/environment.h"

namespace pellix::framework::gtk {
namespace {

// Adds to the set what dictionary_of_file() recognises among the folder's file names. A folder
// that cannot be opened adds nothing, which is normal for data folders without dictionaries.
void add_dictionaries_in(const std::string& folder, std::set<std::string>& installed) {
  GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
  if (dir == nullptr) {
    return;
  }
  while (const char* name = g_dir_read_name(dir)) {
    if (auto dictionary = dictionary_of_file(name)) {
      installed.insert(std::move(*dictionary));
    }
  }
  g_dir_close(dir);
}

// The Hunspell dictionaries Enchant finds: the user's own under the
// configuration folder, then those of the system's data folders
// (/usr/share/hunspell for Debian's hunspell-* packages).
std::set<std::string> installed_dictionaries() {
  // A set, so a dictionary present in several folders is listed once; the order of the folders is
  // not kept.
  std::set<std::string> installed;
  GCharPtr user(g_build_filename(g_get_user_config_dir(), "enchant", "hunspell", nullptr));
  add_dictionaries_in(user.get(), installed);
  for (const char* const* data = g_get_system_data_dirs(); *data != nullptr; ++data) {
    GCharPtr folder(g_build_filename(*data, "hunspell", nullptr));
    add_dictionaries_in(folder.get(), installed);
  }
  return installed;
}

}  // namespace

void start_spell_checking() {
  const LocaleSettings locale{system::environment_variable("LANGUAGE"),
                              system::environment_variable("LC_ALL"),
                              system::environment_variable("LC_MESSAGES"),
                              system::environment_variable("LANG")};
  const std::vector<std::string> languages =
      spell_checking_languages(locale, installed_dictionaries());
  if (languages.empty()) {
    return;  // no dictionary to check with
  }
  // Holds pointers into the strings of `languages`, which must stay alive and unchanged until
  // WebKit has been given the list.
  std::vector<const char*> names;
  for (const std::string& language : languages) {
    names.push_back(language.c_str());
  }
  // WebKit takes no length and reads the array up to this null entry.
  names.push_back(nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace pellix::framework::gtk
