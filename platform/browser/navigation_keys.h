// The keys and mouse buttons a browser window answers: back and forward,
// reload and stop, zoom, find and full screen. Keys are named as X11 keysyms
// ("Left", "F5", "plus", "KP_Add", "g"); modifiers are accelerator.h's bits.
#pragma once

#include <string_view>

namespace pellix::browser {

enum class BrowserAction {
  kNone,
  kBack,
  kForward,
  kReload,
  kReloadBypassingCache,
  kStop,
  kZoomIn,
  kZoomOut,
  kZoomReset,
  kFind,
  kFindNext,
  kFindPrevious,
  kToggleFullscreen,
};

// Control+R is not here: it is the File menu's Reload accelerator, which
// reloads the main window from any window.
BrowserAction action_for_key(std::string_view key, unsigned modifiers);

// The pointer's own back and forward buttons (X11 buttons 8 and 9).
BrowserAction action_for_button(unsigned button);

// Whether Escape leaves full screen, stops loading or closes the find bar:
// only when one of them is on. Otherwise the page gets the key, which its
// own dialogs use.
enum class EscapeTarget { kPage, kFindBar, kStop };
struct EscapeState {
  bool find_bar_open = false;
  bool loading = false;
};
EscapeTarget escape_target(const EscapeState& state);

}  // namespace pellix::browser
