#include "platform/framework/testing/fake_app.h"

namespace pellix::framework::testing {

FakeWindow::FakeWindow(WindowConfig config) : m_config(std::move(config)), m_url(m_config.url) {}

std::expected<void, std::string> FakeWindow::record(std::string call, const std::string& kind) {
  calls.push_back(std::move(call));
  if (auto it = failures.find(kind); it != failures.end()) {
    return std::unexpected(it->second);
  }
  return {};
}

std::expected<void, std::string> FakeWindow::navigate(const std::string& url) {
  auto result = record("navigate " + url, "navigate");
  if (result) {
    m_url = url;
  }
  return result;
}

std::expected<void, std::string> FakeWindow::reload() {
  return record("reload", "reload");
}

std::expected<void, std::string> FakeWindow::eval(std::string_view script) {
  return record("eval " + std::string(script), "eval");
}

std::expected<void, std::string> FakeWindow::show() {
  auto result = record("show", "show");
  if (result) {
    m_visible = true;
  }
  return result;
}

std::expected<void, std::string> FakeWindow::hide() {
  auto result = record("hide", "hide");
  if (result) {
    m_visible = false;
  }
  return result;
}

std::expected<void, std::string> FakeWindow::set_focus() {
  return record("focus", "focus");
}

std::expected<void, std::string> FakeWindow::close() {
  auto result = record("close", "close");
  if (result) {
    m_closed = true;
  }
  return result;
}

FakeApp::FakeApp(AppContext context) : m_context(std::move(context)) {}

Window* FakeApp::get_window(std::string_view label) {
  auto* window = this->window(label);
  return window != nullptr && !window->m_closed ? window : nullptr;
}

std::expected<Window*, std::string> FakeApp::create_window(const WindowConfig& config) {
  if (create_window_failure) {
    return std::unexpected(*create_window_failure);
  }
  if (get_window(config.label) != nullptr) {
    return std::unexpected("a window with the label `" + config.label + "` already exists");
  }
  created.push_back(config);
  auto owned = std::make_unique<FakeWindow>(config);
  auto* raw = owned.get();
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

FakeWindow& FakeApp::add_window(std::string label, std::string url) {
  WindowConfig config;
  config.label = std::move(label);
  config.url = std::move(url);
  auto owned = std::make_unique<FakeWindow>(config);
  auto& ref = *owned;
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

}  // namespace pellix::framework::testing
