/*
 * Turns a shortcut notation into a modifier bit set and one canonical key name. parse_accelerator
 * cuts parts off the front at each "+" and looks each up as a modifier; what remains is the key,
 * either one printable character or a name resolved by named_key. Matching ignores case, and
 * aliases collapse to one spelling, so equal shortcuts compare equal however they were written.
 */
#include "platform/framework/accelerator.h"

#include <array>
#include <cctype>

namespace pellix::framework {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, hence the cast before each call.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

unsigned modifier_named(std::string_view name) {
  struct Name {
    std::string_view text;
    unsigned modifier;
  };
  static constexpr std::array<Name, 12> names = {{
      {"CmdOrCtrl", kControl},
      {"CommandOrControl", kControl},
      {"Ctrl", kControl},
      {"Control", kControl},
      {"Shift", kShift},
      {"Alt", kAlt},
      {"Option", kAlt},
      {"AltGr", kAlt},
      {"Super", kSuper},
      {"Meta", kSuper},
      {"Cmd", kSuper},
      {"Command", kSuper},
  }};
  for (const auto& entry : names) {
    if (equals_ignoring_case(name, entry.text)) {
      return entry.modifier;
    }
  }
  // Zero can mean "no such modifier" because each real modifier has a bit set.
  return 0;
}

bool named_key(std::string_view key, std::string& canonical) {
  static constexpr std::array<std::string_view, 17> keys = {
      "Enter",  "Escape",   "Tab", "Space", "Backspace", "Delete", "Insert", "Home", "End",
      "PageUp", "PageDown", "Up",  "Down",  "Left",      "Right",  "Plus",   "Esc"};
  for (auto name : keys) {
    if (equals_ignoring_case(key, name)) {
      canonical = name == "Esc" ? "Escape" : std::string(name);
      return true;
    }
  }
  if (equals_ignoring_case(key, "Return")) {
    canonical = "Enter";
    return true;
  }
  // F1 to F24.
  if (key.size() >= 2 && key.size() <= 3 && (key[0] == 'F' || key[0] == 'f')) {
    int number = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') {
        return false;
      }
      number = number * 10 + (c - '0');
    }
    // The leading-zero test keeps one spelling per key: "F5" passes, "F05" does not. At most two
    // digits get here, so the number cannot overflow.
    if (key[1] != '0' && number >= 1 && number <= 24) {
      canonical = "F" + std::to_string(number);
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<Accelerator, std::string> parse_accelerator(std::string_view notation) {
  auto invalid = [notation](const std::string& why) {
    return std::unexpected("invalid accelerator `" + std::string(notation) + "`: " + why);
  };
  Accelerator accelerator;
  std::string_view rest = notation;
  for (;;) {
    // "CmdOrCtrl++" splits at index 9, leaving "+", which ends the loop as the key. "Ctrl+" leaves
    // nothing and fails below with "no key".
    auto plus = rest.find('+');
    // The last part is the key; "CmdOrCtrl++" names the plus key.
    if (plus == std::string_view::npos || (plus == 0 && rest.size() == 1)) {
      break;
    }
    const std::string_view part = rest.substr(0, plus);
    const unsigned modifier = modifier_named(part);
    if (modifier == 0) {
      return invalid("unknown modifier `" + std::string(part) + "`");
    }
    accelerator.modifiers |= modifier;
    rest.remove_prefix(plus + 1);
  }
  if (rest.empty()) {
    return invalid("no key");
  }
  if (rest.size() == 1) {
    const unsigned char c = static_cast<unsigned char>(rest[0]);
    // Printable ASCII without the space, which has to be written as "Space".
    if (c < 0x21 || c > 0x7e) {
      return invalid("unknown key `" + std::string(rest) + "`");
    }
    accelerator.key = rest[0] == '+' ? "Plus" : std::string(1, static_cast<char>(std::tolower(c)));
    return accelerator;
  }
  if (!named_key(rest, accelerator.key)) {
    return invalid("unknown key `" + std::string(rest) + "`");
  }
  return accelerator;
}

}  // namespace pellix::framework
