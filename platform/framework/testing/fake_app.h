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

#include "platform/framework/acl.h"
#include "platform/framework/framework.h"

namespace pellix::framework::testing {

class FakeWindow final : public Window {
 public:
  explicit FakeWindow(WindowConfig config);

  const WindowConfig& config() const { return m_config; }

  // Every request in order, as "navigate https://x/", "eval 1 + 1",
  // "print", "reload", "show", "hide", "focus", "close".
  std::vector<std::string> calls;

  // When set, the named request ("navigate", "eval", ...) fails with this text.
  std::map<std::string, std::string> failures;

 protected:
  bool is_open_impl() const override { return !m_closed; }
  std::expected<void, std::string> navigate_impl(const std::string& url) override;
  std::expected<void, std::string> reload_impl() override;
  std::expected<void, std::string> eval_impl(std::string_view script) override;
  std::expected<void, std::string> print_impl() override;
  std::expected<void, std::string> show_impl() override;
  std::expected<void, std::string> hide_impl() override;
  std::expected<void, std::string> set_focus_impl() override;
  std::expected<void, std::string> close_impl() override;
  bool is_visible_impl() const override { return m_visible; }
  std::string title_impl() const override { return m_config.title; }
  std::string committed_url_impl() const override { return m_url; }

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
  std::expected<void, std::string> set_menu(const MenuBar& menu) override;
  void exit(int status) override { exit_status = status; }
  void run_on_ui_thread(std::function<void()> work) override;
  // Real worker threads; `done` goes to the UI queue like any hand-off.
  std::expected<void, std::string> run_task(TaskWork work, TaskDone done) override;

  // Adds a window as if the platform had created it.
  FakeWindow& add_window(std::string label, std::string url = "pellix://localhost/index.html");
  FakeWindow* window(std::string_view label);
  void remove_window(std::string_view label);

  // Runs what run_on_ui_thread queued, in order; returns how many ran.
  int drain_ui_queue();
  // Waits until every task's work has ended, then drains the UI queue;
  // false if they are still running after `seconds`.
  bool finish_tasks(double seconds = 30);
  // The application's end: every task asked to stop and joined.
  void end_tasks() { m_tasks.shutdown(); }

  // Delivers a page's call message as a backend would, through the same
  // bridge code, from a frame with the given origin in the labelled window.
  // Each reply's encoded text is appended to `replies` when it is sent.
  void post_message(std::string_view window_label, PageOrigin frame, std::string_view message);
  std::vector<std::string> take_replies();

  CommandHandler command_handler;

  std::optional<int> exit_status;
  std::optional<MenuBar> menu;
  std::optional<std::string> create_window_failure;
  std::optional<std::string> set_menu_failure;
  std::vector<WindowConfig> created;
  int tasks_started = 0;
  std::optional<std::string> run_task_failure;

 protected:
  std::expected<Window*, std::string> create_window_impl(const WindowConfig& config) override;

 private:
  AppContext m_context;
  std::map<std::string, std::unique_ptr<FakeWindow>, std::less<>> m_windows;
  std::vector<std::function<void()>> m_queue;
  std::mutex m_queue_mutex;
  std::vector<std::string> m_replies;
  std::mutex m_replies_mutex;
  // Last: the tasks end before the queue and the windows they answer to.
  TaskRuntime m_tasks{[this](std::function<void()> work) { run_on_ui_thread(std::move(work)); }};
};

}  // namespace pellix::framework::testing
