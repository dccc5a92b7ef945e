#include "platform/browser/gtk/spelling.h"

#include <webkit/webkit.h>

#include <set>
#include <string>
#include <vector>

#include "platform/browser/spell_languages.h"
#include "platform/system/environment.h"
#include "platform/system/glib_ptr.h"
#include "platform/text/i18n.h"

namespace pellix::browser::gtk {
namespace {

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
  std::set<std::string> installed;
  GCharPtr user(g_build_filename(g_get_user_config_dir(), "enchant", "hunspell", nullptr));
  add_dictionaries_in(user.get(), installed);
  for (const char* const* data = g_get_system_data_dirs(); *data != nullptr; ++data) {
    GCharPtr folder(g_build_filename(*data, "hunspell", nullptr));
    add_dictionaries_in(folder.get(), installed);
  }
  return installed;
}

int position_of(WebKitContextMenu* menu, WebKitContextMenuAction action) {
  int position = 0;
  for (GList* item = webkit_context_menu_get_items(menu); item != nullptr;
       item = item->next, ++position) {
    if (webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)) == action) {
      return position;
    }
  }
  return -1;
}

void replace_item(WebKitContextMenu* menu, int position, WebKitContextMenuItem* item) {
  WebKitContextMenuItem* old =
      webkit_context_menu_get_item_at_position(menu, static_cast<unsigned>(position));
  webkit_context_menu_remove(menu, old);
  webkit_context_menu_insert(menu, item, position);
}

}  // namespace

// WebKit adds to the dictionary (or ignores) the selected word, while a
// right-click on a misspelt word only puts the caret into it, so its menu
// offered both items disabled. The word is selected as the menu opens, and
// the two items are offered afresh, enabled.
void correct_spelling_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit) {
  if (!webkit_hit_test_result_context_is_editable(hit)) {
    return;
  }
  const bool misspelt = position_of(menu, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS) >= 0 ||
                        position_of(menu, WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND) >= 0;
  const int learn = position_of(menu, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING);
  const int ignore = position_of(menu, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING);
  if (!misspelt || learn < 0) {
    return;
  }
  webkit_web_view_execute_editing_command(view, "SelectWord");
  replace_item(menu, learn,
               webkit_context_menu_item_new_from_stock_action_with_label(
                   WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, _("Add to Dictionary")));
  if (ignore >= 0) {
    replace_item(
        menu, ignore,
        webkit_context_menu_item_new_from_stock_action(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING));
  }
}

// Hunspell's dictionaries take some 5 MiB of the UI process and tens of
// milliseconds to read, which only text the person edits ever needs. They
// are read at the person's first key or button press in a page, before
// WebKit hands the press to the page: WebKit tells the web processes the
// new state ahead of the event, so the first word typed is checked.
void start_spell_checking() {
  // Per process: the languages go to WebKit's default context, one per process.
  static bool started = false;
  if (started) {
    return;
  }
  started = true;
  const LocaleSettings locale{
      system::environment_variable("LANGUAGE"), system::environment_variable("LC_ALL"),
      system::environment_variable("LC_MESSAGES"), system::environment_variable("LANG")};
  const std::vector<std::string> languages =
      spell_checking_languages(locale, installed_dictionaries());
  if (languages.empty()) {
    return;  // no dictionary to check with
  }
  std::vector<const char*> names;
  for (const std::string& language : languages) {
    names.push_back(language.c_str());
  }
  names.push_back(nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
}

}  // namespace pellix::browser::gtk
