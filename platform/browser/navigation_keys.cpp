/*
 * Turns key names with modifier bits, and mouse button numbers, into browser actions, and picks
 * who gets Escape. A key is normalised, its modifiers are cut down to four bits, and the pair is
 * looked up in a constant table. The table knows nothing of the window, so escape_target weighs
 * that state apart from it. Nothing is kept between calls.
 */
#include "platform/browser/navigation_keys.h"

#include <array>
#include <cctype>
#include <string>

#include "platform/framework/accelerator.h"

namespace pellix::browser {
namespace {

using framework::kAlt;
using framework::kControl;
using framework::kShift;
using framework::kSuper;

// Some keys take Shift on most layouts (plus is Shift+equal on a US
// keyboard); for those Shift is allowed but not needed.
enum class ShiftRule { kExact, kEither };

// With ShiftRule::kEither, `modifiers` must not contain kShift: the lookup removes Shift from the
// held keys first, so such a row would never match.
struct KeyBinding {
  std::string_view key;
  unsigned modifiers;
  ShiftRule shift;
  BrowserAction action;
};

// One-letter keys must be written in lower case, because the lookup lowers them; longer names are
// compared as spelt. KP_Insert is what keypad 0 sends while Num Lock is off, so both names reset
// the zoom.
constexpr std::array kBindings = {
    KeyBinding{"Left", kAlt, ShiftRule::kExact, BrowserAction::kBack},
    KeyBinding{"KP_Left", kAlt, ShiftRule::kExact, BrowserAction::kBack},
    KeyBinding{"Back", 0, ShiftRule::kExact, BrowserAction::kBack},
    KeyBinding{"Right", kAlt, ShiftRule::kExact, BrowserAction::kForward},
    KeyBinding{"KP_Right", kAlt, ShiftRule::kExact, BrowserAction::kForward},
    KeyBinding{"Forward", 0, ShiftRule::kExact, BrowserAction::kForward},
    KeyBinding{"F5", 0, ShiftRule::kExact, BrowserAction::kReload},
    KeyBinding{"Reload", 0, ShiftRule::kExact, BrowserAction::kReload},
    KeyBinding{"F5", kShift, ShiftRule::kExact, BrowserAction::kReloadBypassingCache},
    KeyBinding{"F5", kControl, ShiftRule::kExact, BrowserAction::kReloadBypassingCache},
    KeyBinding{"r", kControl | kShift, ShiftRule::kExact, BrowserAction::kReloadBypassingCache},
    KeyBinding{"Escape", 0, ShiftRule::kExact, BrowserAction::kStop},
    KeyBinding{"plus", kControl, ShiftRule::kEither, BrowserAction::kZoomIn},
    KeyBinding{"equal", kControl, ShiftRule::kEither, BrowserAction::kZoomIn},
    KeyBinding{"KP_Add", kControl, ShiftRule::kExact, BrowserAction::kZoomIn},
    KeyBinding{"ZoomIn", 0, ShiftRule::kExact, BrowserAction::kZoomIn},
    KeyBinding{"minus", kControl, ShiftRule::kExact, BrowserAction::kZoomOut},
    KeyBinding{"KP_Subtract", kControl, ShiftRule::kExact, BrowserAction::kZoomOut},
    KeyBinding{"ZoomOut", 0, ShiftRule::kExact, BrowserAction::kZoomOut},
    KeyBinding{"0", kControl, ShiftRule::kExact, BrowserAction::kZoomReset},
    KeyBinding{"KP_0", kControl, ShiftRule::kExact, BrowserAction::kZoomReset},
    KeyBinding{"KP_Insert", kControl, ShiftRule::kExact, BrowserAction::kZoomReset},
    KeyBinding{"f", kControl, ShiftRule::kExact, BrowserAction::kFind},
    KeyBinding{"Find", 0, ShiftRule::kExact, BrowserAction::kFind},
    KeyBinding{"g", kControl, ShiftRule::kExact, BrowserAction::kFindNext},
    KeyBinding{"F3", 0, ShiftRule::kExact, BrowserAction::kFindNext},
    KeyBinding{"g", kControl | kShift, ShiftRule::kExact, BrowserAction::kFindPrevious},
    KeyBinding{"F3", kShift, ShiftRule::kExact, BrowserAction::kFindPrevious},
    KeyBinding{"F11", 0, ShiftRule::kExact, BrowserAction::kToggleFullscreen},
};

// Letters arrive upper-cased while Shift is down ("G" for Shift+Control+G).
std::string normalised_key(std::string_view key) {
  std::string out(key);
  // Only one-byte names are lowered: "G" becomes "g", but "F5" and "KP_Add" must keep their
  // capitals to match the table. The cast is needed because std::tolower is undefined for negative
  // char values.
  if (out.size() == 1) {
    out[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[0])));
  }
  return out;
}

}  // namespace

BrowserAction action_for_key(std::string_view key, unsigned modifiers) {
  const std::string name = normalised_key(key);
  // Other bits are masked out so that they can't spoil the equality below. Super stays in, though
  // no row uses it, so Super+F5 matches nothing.
  const unsigned held = modifiers & (kControl | kShift | kAlt | kSuper);
  for (const KeyBinding& binding : kBindings) {
    // A key can have several rows: "g" with Control and Shift passes the Control row and ends at
    // kFindPrevious.
    if (binding.key != name) {
      continue;
    }
    // Control+Shift with "plus" drops Shift and equals the row's kControl, so it zooms in; with
    // "minus" Shift stays and no row matches.
    const unsigned compared = binding.shift == ShiftRule::kEither ? held & ~kShift : held;
    if (compared == binding.modifiers) {
      return binding.action;
    }
  }
  return BrowserAction::kNone;
}

BrowserAction action_for_button(unsigned button) {
  switch (button) {
    case 8:
      return BrowserAction::kBack;
    case 9:
      return BrowserAction::kForward;
    default:
      return BrowserAction::kNone;
  }
}

EscapeTarget escape_target(const EscapeState& state) {
  // The find bar goes first: with a load also running, Escape is the bar's, and the load is named
  // only once the bar is closed.
  if (state.find_bar_open) {
    return EscapeTarget::kFindBar;
  }
  if (state.loading) {
    return EscapeTarget::kStop;
  }
  return EscapeTarget::kPage;
}

}  // namespace pellix::browser
