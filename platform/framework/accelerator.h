// Accelerator notation for menu items: modifiers and a key joined by "+",
// such as "CmdOrCtrl+P" or "CmdOrCtrl+Shift+F5".
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace pellix::framework {

enum Modifier : unsigned {
  kControl = 1U << 0,  // CmdOrCtrl: Control on Linux and Windows
  kShift = 1U << 1,
  kAlt = 1U << 2,
  kSuper = 1U << 3,
};

// The key is a single character (letters lower-cased) or one of the named
// keys: F1 to F24, Enter, Escape, Tab, Space, Backspace, Delete, Insert,
// Home, End, PageUp, PageDown, Up, Down, Left, Right, Plus.
struct Accelerator {
  unsigned modifiers = 0;
  std::string key;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

std::expected<Accelerator, std::string> parse_accelerator(std::string_view notation);

}  // namespace pellix::framework
