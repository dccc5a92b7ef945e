// The backend-neutral half of windows: the guard every request passes and the
// texts of the failures that do not depend on the toolkit.
#include <string>

#include "platform/framework/framework.h"
#include "platform/url/url.h"

namespace pellix::framework {

std::expected<void, std::string> Window::check_open() const {
  if (!is_open_impl()) {
    return std::unexpected("window `" + m_label + "` is closed");
  }
  return {};
}

std::expected<void, std::string> Window::navigate(std::string_view url) {
  if (auto open = check_open(); !open) {
    return open;
  }
  // The shell's own parser decides what an address is; the web view gets the
  // serialisation, so no backend judges the address again by other rules.
  auto parsed = url::parse(url);
  if (!parsed) {
    return std::unexpected("invalid URL `" + std::string(url) + "`");
  }
  return navigate_impl(parsed->href());
}

std::expected<void, std::string> Window::reload() {
  if (auto open = check_open(); !open) {
    return open;
  }
  return reload_impl();
}

std::expected<void, std::string> Window::eval(std::string_view script) {
  if (auto open = check_open(); !open) {
    return open;
  }
  return eval_impl(script);
}

std::expected<void, std::string> Window::print() {
  if (auto open = check_open(); !open) {
    return open;
  }
  return print_impl();
}

std::expected<void, std::string> Window::show() {
  if (auto open = check_open(); !open) {
    return open;
  }
  return show_impl();
}

std::expected<void, std::string> Window::hide() {
  if (auto open = check_open(); !open) {
    return open;
  }
  return hide_impl();
}

std::expected<void, std::string> Window::set_focus() {
  if (auto open = check_open(); !open) {
    return open;
  }
  return set_focus_impl();
}

std::expected<void, std::string> Window::close() {
  if (auto open = check_open(); !open) {
    return open;
  }
  return close_impl();
}

bool Window::is_visible() const {
  return is_open_impl() && is_visible_impl();
}

std::string Window::title() const {
  return is_open_impl() ? title_impl() : std::string();
}

std::string Window::committed_url() const {
  return committed_url_impl();
}

std::expected<Window*, std::string> App::create_window(const WindowConfig& config) {
  if (get_window(config.label) != nullptr) {
    return std::unexpected("a window with the label `" + config.label + "` already exists");
  }
  return create_window_impl(config);
}

}  // namespace pellix::framework
