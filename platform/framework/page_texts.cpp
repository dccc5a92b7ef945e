#include "platform/framework/page_texts.h"

#include <nlohmann/json.hpp>

#include "platform/text/i18n.h"

namespace pellix::framework {

std::string page_texts_script(std::string_view text_list_json) {
  nlohmann::json texts = nlohmann::json::object();
  const nlohmann::json list = nlohmann::json::parse(text_list_json, nullptr, false);
  if (list.is_array()) {
    for (const nlohmann::json& item : list) {
      if (!item.is_string()) {
        continue;
      }
      const std::string& source = item.get_ref<const std::string&>();
      const std::string_view translated = _(source.c_str());
      // Only what differs: the page shows its own English for the rest.
      if (!source.empty() && translated != source) {
        texts[source] = std::string(translated);
      }
    }
  }
  const nlohmann::json catalogue = {{"lang", text::translation_language()},
                                    {"texts", std::move(texts)}};
  // ASCII only, so that no character of a translation can end the string
  // or the script early, whatever the page is read as.
  std::string script =
      "\"use strict\";\n// The shell's texts for this page in the user's language.\n"
      "window.__PELLIX_TEXTS__ = Object.freeze(" +
      catalogue.dump(-1, ' ', true) + ");\n";
  if (!catalogue["texts"].empty()) {
    // Nothing is painted until the page's script has put the texts in:
    // never a moment of English before the user's language.
    script += "document.documentElement.classList.add(\"pellix-translating\");\n";
  }
  return script;
}

}  // namespace pellix::framework
