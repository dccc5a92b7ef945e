// Spell checking of text fields and editable content with the system's
// dictionaries (WebKit's checker, on Enchant), in the user's languages.
// Suggestions and "Add to dictionary" are WebKit's own context menu items.
#pragma once

#include <webkit/webkit.h>

namespace pellix::browser::gtk {

// Edits the view's context menu as it opens: on a misspelt word, the word
// can be added to the dictionary.
void correct_spelling_menu(WebKitWebView* view, WebKitContextMenu* menu, WebKitHitTestResult* hit);

// Starts checking (once per process) at the person's first key or button
// press in any view, before the page gets the press.
void start_spell_checking();

}  // namespace pellix::browser::gtk
