// Spell checking of text fields and editable content with the system's
// dictionaries (WebKit's checker, on Enchant), in the user's languages.
// Suggestions and "Add to dictionary" are WebKit's own context menu items.
#pragma once

#include <webkit/webkit.h>

namespace pellix::browser::gtk {

// Called once at start, before any web process.
void start_spell_checking();

// The view's context menu on a misspelt word can add it to the dictionary.
void offer_spelling_corrections(WebKitWebView* view);

}  // namespace pellix::browser::gtk
