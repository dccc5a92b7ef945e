// The settings page's texts in the user's language: the page loads a script
// from the local origin that the shell writes from the message catalogue.
#pragma once

#include <string>
#include <string_view>

namespace pellix::framework {

// What the page asks for, and the packaged list of its texts (a JSON array
// of the English texts, made at build time from the catalogue).
inline constexpr std::string_view kPageTextsPath = "/texts.js";
inline constexpr std::string_view kPageTextsListKey = "/page-texts.json";

// The script that gives the page its language and every one of its texts
// that the catalogue in force translates:
//   window.__PELLIX_TEXTS__ = {lang: "de", texts: {"Connect": "Verbinden", ...}}
// A list that is not a JSON array of texts gives the page no translations.
std::string page_texts_script(std::string_view text_list_json);

}  // namespace pellix::framework
