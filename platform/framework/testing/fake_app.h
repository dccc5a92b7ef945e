// An in-process fake of the framework for unit tests of the shell's logic:
// windows by label that record every request and can be told to fail.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/framework.h"

namespace pellix::framework::testing {

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(WindowConfig config);

  const std::string& label() const override { return m_config.label; }
  std::expected<void, std::string> navigate(const std::string& url) override;
  std::expected<void, std::string> reload() override;
  std::expected<void, std::string> eval(std::string_view script) override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> close() override;
  bool is_visible() const override { return m_visible; }
  std::string title() const override { return m_config.title; }
  std::string committed_url() const override { return m_url; }

  const WindowConfig& config() const { return m_config; }

  // Every request in order, as "navigate https://x/", "eval window.print()",
  // "reload", "show", "hide", "focus", "close".
  std::vector<std::string> calls;

  // When set, the named request ("navigate", "eval", ...) fails with this text.
  std::map<std::string, std::string> failures;

 private:
  std::expected<void, std::string> record(std::string call, const std::string& kind);

  WindowConfig m_config;
  std::string m_url;
  bool m_visible = true;
  bool m_closed = false;
  friend class FakeApp;
};

class FakeApp final : public App {
 public:
  explicit FakeApp(AppContext context = {});

  const AppContext& context() const override { return m_context; }
  Window* get_window(std::string_view label) override;
  std::expected<Window*, std::string> create_window(const WindowConfig& config) override;
  std::expected<void, std::string> set_menu(const MenuBar& menu) override;
  void exit(int status) override { exit_status = status; }
  void run_on_ui_thread(std::function<void()> work) override;

  // Adds a window as if the platform had created it.
  FakeWindow& add_window(std::string label, std::string url = "pellix://localhost/index.html");
  FakeWindow* window(std::string_view label);
  void remove_window(std::string_view label);

  // Runs what run_on_ui_thread queued, in order; returns how many ran.
  int drain_ui_queue();

  std::optional<int> exit_status;
  std::optional<MenuBar> menu;
  std::optional<std::string> create_window_failure;
  std::optional<std::string> set_menu_failure;
  std::vector<WindowConfig> created;

 private:
  AppContext m_context;
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> m_windows;
  std::vector<std::function<void()>> m_queue;
  std::mutex m_queue_mutex;
};

}  // namespace pellix::framework::testing
