/*
 * Carries out browser commands on a view and remembers zoom levels by origin and windows by label.
 * A zoom command changes the view and then passes the level to ViewMemory, which updates its own
 * copy of the settings and the saved ones; apply_remembered_zoom brings the level back from that
 * copy. Lookups read the copy loaded at construction and do not go back to storage.
 */
#include "platform/browser/browser_actions.h"

#include <cmath>

#include "platform/browser/zoom.h"

namespace pellix::browser {

// The settings are loaded through m_identifier because the parameter has been moved from by then.
// This relies on m_identifier being declared before m_settings in the class.
ViewMemory::ViewMemory(std::string identifier)
    : m_identifier(std::move(identifier)), m_settings(load_view_settings(m_identifier)) {}

double ViewMemory::zoom_for(std::string_view url) const {
  auto origin = zoom_origin(url);
  if (!origin) {
    return kDefaultZoom;
  }
  auto it = m_settings.zoom.find(*origin);
  return it != m_settings.zoom.end() ? it->second : kDefaultZoom;
}

template <typename Change>
void ViewMemory::change(Change&& apply) {
  // Loading again before saving keeps entries that something else stored under this identifier
  // since construction; writing m_settings out would drop them. They reach the saved settings but
  // not m_settings. The change runs twice, so it must do the same both times and must not move
  // from what it captures.
  ViewSettings fresh = load_view_settings(m_identifier);
  apply(fresh);
  apply(m_settings);
  // Remembering is a convenience: a folder that cannot be written leaves
  // the change for this run only.
  (void)save_view_settings(m_identifier, fresh);
}

void ViewMemory::remember_zoom(std::string_view url, double level) {
  auto origin = zoom_origin(url);
  if (!origin) {
    return;
  }
  change([&](ViewSettings& settings) { set_zoom(settings, *origin, level); });
}

std::optional<SavedWindow> ViewMemory::window(std::string_view label) const {
  auto it = m_settings.windows.find(label);
  return it != m_settings.windows.end() ? std::optional(it->second) : std::nullopt;
}

void ViewMemory::remember_window(const std::string& label, const SavedWindow& window) {
  change([&](ViewSettings& settings) { settings.windows[label] = window; });
}

namespace {

bool change_zoom(BrowserView& view, ViewMemory& memory, BrowserAction action) {
  const std::string url = view.committed_url();
  if (!zoom_origin(url)) {
    return false;
  }
  const double current = view.zoom_level();
  double next = kDefaultZoom;
  if (action == BrowserAction::kZoomIn) {
    next = zoom_in(current);
  } else if (action == BrowserAction::kZoomOut) {
    next = zoom_out(current);
  }
  // A reset at the default level, for example, leaves the view alone, but the level is still
  // remembered and the command still counts as handled.
  if (std::abs(next - current) > 0.0001) {
    view.set_zoom_level(next);
  }
  memory.remember_zoom(url, next);
  return true;
}

}  // namespace

// Returns whether the command was handled here. Back and forward return true even with no history
// to move through, while a zoom command returns false on a page without a zoom origin.
bool perform_browser_action(BrowserView& view, BrowserAction action, ViewMemory& memory) {
  switch (action) {
    case BrowserAction::kNone:
      return false;
    case BrowserAction::kBack:
      if (view.can_go_back()) {
        view.go_back();
      }
      return true;
    case BrowserAction::kForward:
      if (view.can_go_forward()) {
        view.go_forward();
      }
      return true;
    case BrowserAction::kReload:
      view.reload(ReloadMode::kNormal);
      return true;
    case BrowserAction::kReloadBypassingCache:
      view.reload(ReloadMode::kBypassingCache);
      return true;
    case BrowserAction::kStop:
      switch (
          escape_target({.find_bar_open = view.find_bar_open(), .loading = view.is_loading()})) {
        case EscapeTarget::kFindBar:
          view.close_find_bar();
          return true;
        case EscapeTarget::kStop:
          view.stop_loading();
          return true;
        case EscapeTarget::kPage:
          return false;
      }
      return false;
    case BrowserAction::kZoomIn:
    case BrowserAction::kZoomOut:
    case BrowserAction::kZoomReset:
      return change_zoom(view, memory, action);
    case BrowserAction::kFind:
      view.open_find_bar();
      return true;
    case BrowserAction::kFindNext:
    case BrowserAction::kFindPrevious:
      // With the bar closed, both commands only open it; stepping through matches starts with the
      // next command.
      if (!view.find_bar_open()) {
        view.open_find_bar();
      } else if (action == BrowserAction::kFindNext) {
        view.find_next();
      } else {
        view.find_previous();
      }
      return true;
    case BrowserAction::kToggleFullscreen:
      view.toggle_fullscreen();
      return true;
  }
  return false;
}

// An origin with nothing remembered gets the default level, so a zoom left over from the previous
// page does not carry over.
void apply_remembered_zoom(BrowserView& view, const ViewMemory& memory) {
  const double level = memory.zoom_for(view.committed_url());
  if (std::abs(view.zoom_level() - level) > 0.0001) {
    view.set_zoom_level(level);
  }
}

}  // namespace pellix::browser
