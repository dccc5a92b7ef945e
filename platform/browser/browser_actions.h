// What a browser window's keys and buttons do, on a view that any backend
// (or the unit tests' fake) provides: the rules live here once, the backend
// only turns its events into actions and carries out the view's requests.
#pragma once

#include <string>
#include <string_view>

#include "platform/browser/navigation_keys.h"
#include "platform/browser/view_settings.h"

namespace pellix::browser {

enum class ReloadMode { kNormal, kBypassingCache };

class BrowserView {
 public:
  virtual ~BrowserView() = default;

  virtual std::string committed_url() const = 0;
  // History steps the person may take. The shell's own start page is not
  // one of the server's steps: the backend leaves it out.
  virtual bool can_go_back() const = 0;
  virtual bool can_go_forward() const = 0;
  virtual void go_back() = 0;
  virtual void go_forward() = 0;
  virtual void reload(ReloadMode mode) = 0;
  virtual bool is_loading() const = 0;
  virtual void stop_loading() = 0;
  virtual double zoom_level() const = 0;
  virtual void set_zoom_level(double level) = 0;
  virtual bool find_bar_open() const = 0;
  virtual void open_find_bar() = 0;
  virtual void close_find_bar() = 0;
  virtual void find_next() = 0;
  virtual void find_previous() = 0;
  virtual void toggle_fullscreen() = 0;
};

// The remembered zoom of each server origin, shared by the application's
// windows and kept in view.json. Each change re-reads the file first, so two
// running shells do not undo each other's other entries.
class ViewMemory {
 public:
  explicit ViewMemory(std::string identifier);

  // The level for pages at `url`: remembered for its origin, else the
  // default; the default for every page that has no server origin.
  double zoom_for(std::string_view url) const;
  void remember_zoom(std::string_view url, double level);

  std::optional<SavedWindow> window(std::string_view label) const;
  void remember_window(const std::string& label, const SavedWindow& window);

 private:
  template <typename Change>
  void change(Change&& apply);

  std::string m_identifier;
  ViewSettings m_settings;
};

// Carries out the action on the view. Returns whether the action applied,
// so that a key that did nothing here still reaches the page (Escape on a
// page that is neither loading nor being searched, zoom keys on the shell's
// own pages).
bool perform_browser_action(BrowserView& view, BrowserAction action, ViewMemory& memory);

// A page committed: it gets its origin's remembered zoom.
void apply_remembered_zoom(BrowserView& view, const ViewMemory& memory);

}  // namespace pellix::browser
