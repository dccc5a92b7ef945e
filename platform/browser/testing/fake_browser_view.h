// A browser view for unit tests of the window's key and button rules: it
// records every request ("back", "reload bypassing cache", "zoom 1.25",
// "find open") and holds the state the rules look at.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/browser/browser_actions.h"

namespace pellix::browser::testing {

class FakeBrowserView final : public BrowserView {
 public:
  std::vector<std::string> calls;

  std::string url = "https://erp.example/app";
  bool back = true;
  bool forward = true;
  bool loading = false;
  double zoom = 1.0;
  bool find_open = false;

  std::string committed_url() const override { return url; }
  bool can_go_back() const override { return back; }
  bool can_go_forward() const override { return forward; }
  void go_back() override { calls.emplace_back("back"); }
  void go_forward() override { calls.emplace_back("forward"); }
  void reload(ReloadMode mode) override {
    calls.emplace_back(mode == ReloadMode::kNormal ? "reload" : "reload bypassing cache");
  }
  bool is_loading() const override { return loading; }
  void stop_loading() override { calls.emplace_back("stop"); }
  double zoom_level() const override { return zoom; }
  void set_zoom_level(double level) override {
    zoom = level;
    char text[32];
    std::snprintf(text, sizeof text, "zoom %g", level);
    calls.emplace_back(text);
  }
  bool find_bar_open() const override { return find_open; }
  void open_find_bar() override {
    find_open = true;
    calls.emplace_back("find open");
  }
  void close_find_bar() override {
    find_open = false;
    calls.emplace_back("find close");
  }
  void find_next() override { calls.emplace_back("find next"); }
  void find_previous() override { calls.emplace_back("find previous"); }
  void toggle_fullscreen() override { calls.emplace_back("fullscreen"); }
};

}  // namespace pellix::browser::testing
