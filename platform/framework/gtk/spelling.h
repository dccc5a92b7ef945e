// Spell checking of text fields and editable content with the system's
// dictionaries (WebKit's checker, on Enchant), in the user's languages.
// Suggestions and "Add to dictionary" are WebKit's own context menu items.
#pragma once

namespace pellix::framework::gtk {

// Called once at start, before any web process.
void start_spell_checking();

}  // namespace pellix::framework::gtk
