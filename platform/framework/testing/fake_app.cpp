/*
 * Stands in for the real windows and application in tests. Window requests are logged and then
 * succeed or fail as the test has arranged, changing the window's state only on success. Tasks run
 * on real worker threads, but their results, like other work for the UI thread, wait in a queue
 * until the test drains it. Replies to page messages gather in a list of their own, and each of
 * the two has its own mutex.
 */
#include "platform/framework/testing/fake_app.h"

#include <chrono>
#include <thread>

#include "platform/framework/bridge.h"

namespace pellix::framework::testing {

// The base takes the label before `config` is moved from, and `m_url` reads the moved-to
// `m_config`, so this relies on `m_config` being declared ahead of `m_url`.
FakeWindow::FakeWindow(WindowConfig config)
    : Window(config.label), m_config(std::move(config)), m_url(m_config.url) {}

// Logs the call before looking up `kind` in `failures`, so a request told to fail still appears in
// `calls`.
std::expected<void, std::string> FakeWindow::record(std::string call, const std::string& kind) {
  calls.push_back(std::move(call));
  if (auto it = failures.find(kind); it != failures.end()) {
    return std::unexpected(it->second);
  }
  return {};
}

std::expected<void, std::string> FakeWindow::navigate_impl(const std::string& url) {
  auto result = record("navigate " + url, "navigate");
  if (result) {
    m_url = url;
  }
  return result;
}

std::expected<void, std::string> FakeWindow::reload_impl() {
  return record("reload", "reload");
}

std::expected<void, std::string> FakeWindow::eval_impl(std::string_view script) {
  return record("eval " + std::string(script), "eval");
}

std::expected<void, std::string> FakeWindow::print_impl() {
  return record("print", "print");
}

std::expected<void, std::string> FakeWindow::show_impl() {
  auto result = record("show", "show");
  if (result) {
    m_visible = true;
  }
  return result;
}

std::expected<void, std::string> FakeWindow::hide_impl() {
  auto result = record("hide", "hide");
  if (result) {
    m_visible = false;
  }
  return result;
}

std::expected<void, std::string> FakeWindow::set_focus_impl() {
  return record("focus", "focus");
}

std::expected<void, std::string> FakeWindow::close_impl() {
  auto result = record("close", "close");
  // Only the flag changes; the object stays in the application's map, so a test can still read its
  // `calls` through window().
  if (result) {
    m_closed = true;
  }
  return result;
}

FakeApp::FakeApp(AppContext context) : m_context(std::move(context)) {}

Window* FakeApp::get_window(std::string_view label) {
  auto* window = this->window(label);
  // A closed window counts as absent here, which lets create_window() accept its label again.
  return window != nullptr && !window->m_closed ? window : nullptr;
}

std::expected<Window*, std::string> FakeApp::create_window_impl(const WindowConfig& config) {
  if (create_window_failure) {
    return std::unexpected(*create_window_failure);
  }
  created.push_back(config);
  auto owned = std::make_unique<FakeWindow>(config);
  auto* raw = owned.get();
  // Reusing a closed window's label destroys the old FakeWindow, so earlier pointers to it must
  // not be used afterwards.
  m_windows[config.label] = std::move(owned);
  return raw;
}

std::expected<void, std::string> FakeApp::set_menu(const MenuBar& bar) {
  if (set_menu_failure) {
    return std::unexpected(*set_menu_failure);
  }
  menu = bar;
  return {};
}

void FakeApp::run_on_ui_thread(std::function<void()> work) {
  std::lock_guard lock(m_queue_mutex);
  m_queue.push_back(std::move(work));
}

std::expected<void, std::string> FakeApp::run_task(TaskWork work, TaskDone done) {
  if (run_task_failure) {
    return std::unexpected(*run_task_failure);
  }
  ++tasks_started;
  return m_tasks.run(std::move(work), std::move(done));
}

bool FakeApp::finish_tasks(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (m_tasks.running() > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A task counts as running until its hand-off is queued, so at zero every pending `done` is
  // already in the queue. On a timeout nothing is drained.
  drain_ui_queue();
  return true;
}

FakeWindow& FakeApp::add_window(std::string label, std::string url) {
  WindowConfig config;
  config.label = std::move(label);
  config.url = std::move(url);
  auto owned = std::make_unique<FakeWindow>(config);
  auto& ref = *owned;
  // The window was built from a copy of `config`, so the label is still here to serve as the key.
  m_windows[config.label] = std::move(owned);
  return ref;
}

FakeWindow* FakeApp::window(std::string_view label) {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

void FakeApp::remove_window(std::string_view label) {
  if (auto it = m_windows.find(label); it != m_windows.end()) {
    m_windows.erase(it);
  }
}

int FakeApp::drain_ui_queue() {
  int ran = 0;
  for (;;) {
    std::vector<std::function<void()>> batch;
    {
      std::lock_guard lock(m_queue_mutex);
      // Taking the whole batch under the lock and running it outside lets the work call
      // run_on_ui_thread() without deadlock; what it queues runs in the next round.
      batch.swap(m_queue);
    }
    if (batch.empty()) {
      return ran;
    }
    for (auto& work : batch) {
      work();
      ++ran;
    }
  }
}

void FakeApp::post_message(std::string_view window_label, PageOrigin frame,
                           std::string_view message) {
  // The reply keeps `this`, so the application must outlive it. The text is encoded before the
  // lock is taken, which then covers only the append.
  Reply reply([this](CommandResult result) {
    std::string text = encode_reply(std::move(result));
    std::lock_guard lock(m_replies_mutex);
    m_replies.push_back(std::move(text));
  });
  route_call(*this, command_handler, Caller{window_label, frame}, message, std::move(reply));
}

std::vector<std::string> FakeApp::take_replies() {
  std::lock_guard lock(m_replies_mutex);
  return std::exchange(m_replies, {});
}

}  // namespace pellix::framework::testing
