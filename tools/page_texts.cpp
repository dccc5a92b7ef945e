// Writes the list of the settings page's texts as a JSON array, from the
// message catalogue template: every text with a reference into www/. The
// shell looks each one up in the user's language when the page asks for its
// texts, so the page and the native texts come from the same catalogue.
//   page_texts OUT.json CATALOGUE.pot
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The text of a quoted PO string: C escapes undone.
bool unquote(const std::string& line, std::size_t from, std::string& out) {
  const std::size_t open = line.find('"', from);
  const std::size_t close = line.rfind('"');
  if (open == std::string::npos || close == open) {
    return false;
  }
  for (std::size_t i = open + 1; i < close; ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < close) {
      const char next = line[++i];
      c = next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    out += c;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: page_texts OUT.json CATALOGUE.pot\n";
    return 2;
  }
  std::ifstream in(argv[2]);
  if (!in) {
    std::cerr << "page_texts: cannot read " << argv[2] << "\n";
    return 1;
  }
  nlohmann::json texts = nlohmann::json::array();
  bool for_page = false;
  bool in_msgid = false;
  std::string msgid;
  auto finish = [&] {
    if (for_page && in_msgid && !msgid.empty()) {
      texts.push_back(msgid);
    }
    for_page = false;
    in_msgid = false;
    msgid.clear();
  };
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("#:")) {
      std::istringstream references(line.substr(2));
      std::string reference;
      while (references >> reference) {
        for_page = for_page || reference.starts_with("www/");
      }
    } else if (line.starts_with("msgid ")) {
      in_msgid = true;
      unquote(line, 5, msgid);
    } else if (line.starts_with("\"") && in_msgid) {
      unquote(line, 0, msgid);
    } else if (line.starts_with("msgstr") || line.starts_with("msgid_plural")) {
      finish();
    }
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << texts.dump(1) << "\n";
  return out ? 0 : 1;
}
