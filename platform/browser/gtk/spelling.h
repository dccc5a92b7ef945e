// Spell checking of text fields and editable content with the system's
// dictionaries (WebKit's checker, on Enchant), in the user's languages.
// Suggestions and "Add to dictionary" are WebKit's own context menu items.
#pragma once

#include <webkit/webkit.h>

namespace pellix::browser::gtk {

// The view's context menu on a misspelt word can add it to the dictionary.
// Checking itself starts at the person's first key or button press in any
// view.
void offer_spelling_corrections(WebKitWebView* view);

}  // namespace pellix::browser::gtk
