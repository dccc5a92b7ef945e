// The desktop application framework the shell is written against: an
// application with labelled windows, web views that can be navigated and told
// to run script, a command bridge from local pages to native handlers, and a
// builder that takes the shell's hooks and runs the single UI event loop.
//
// Nothing here names a toolkit. The GTK backend lives in gtk/, a fake backend
// for unit tests in testing/.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/framework/context.h"
#include "platform/framework/tasks.h"

namespace pellix::framework {

using Json = nlohmann::json;

// A window with its web view. Windows belong to the backend; a pointer handed
// out by App::get_window is good for the current event only, so callers look
// windows up by label each time instead of keeping them.
//
// The public calls are the same for every backend: each checks once that the
// native window still exists and then hands the request to the backend's
// protected *_impl function, so the guards and their texts live here.
class Window {
 public:
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return m_label; }

  // Requests to the web view. Success means the request was accepted, not
  // that the page has loaded or the script has run. The address is parsed
  // once, by the shell's URL parser, and the web view gets its serialisation.
  std::expected<void, std::string> navigate(std::string_view url);
  std::expected<void, std::string> reload();
  std::expected<void, std::string> eval(std::string_view script);
  // Runs the page's standard print function, "window.print()", for the
  // person, who asked through the shell (a menu item, a button of a shell
  // page): the web view shows its print dialog for the page even when the
  // page has been printing by itself, which the backend holds back.
  std::expected<void, std::string> print();

  std::expected<void, std::string> show();
  std::expected<void, std::string> hide();
  std::expected<void, std::string> set_focus();
  std::expected<void, std::string> close();

  bool is_visible() const;
  std::string title() const;
  // The address of the document the web view has committed to (not one that
  // is still loading), or empty before the first commit.
  std::string committed_url() const;

 protected:
  explicit Window(std::string label) : m_label(std::move(label)) {}

  // Whether the native window still exists; every request checks it first.
  virtual bool is_open_impl() const = 0;

  // Called only while the window is open, with an address that parsed.
  virtual std::expected<void, std::string> navigate_impl(const std::string& url) = 0;
  virtual std::expected<void, std::string> reload_impl() = 0;
  virtual std::expected<void, std::string> eval_impl(std::string_view script) = 0;
  virtual std::expected<void, std::string> print_impl() = 0;
  virtual std::expected<void, std::string> show_impl() = 0;
  virtual std::expected<void, std::string> hide_impl() = 0;
  virtual std::expected<void, std::string> set_focus_impl() = 0;
  virtual std::expected<void, std::string> close_impl() = 0;
  virtual bool is_visible_impl() const = 0;
  virtual std::string title_impl() const = 0;
  virtual std::string committed_url_impl() const = 0;

 private:
  std::expected<void, std::string> check_open() const;

  std::string m_label;
};

// A command call's payload: the JSON arguments, or a raw byte body.
using Payload = std::variant<Json, std::vector<std::uint8_t>>;

// Result of a command: one JSON value, or one error text that reaches the
// page as a single JSON string.
using CommandResult = std::expected<Json, std::string>;

// Accepts exactly one reply. Replying twice is ignored; a Reply destroyed
// without replying sends nothing (the process may be ending).
class Reply {
 public:
  using Sink = std::function<void(CommandResult)>;

  Reply() = default;
  explicit Reply(Sink sink) : m_sink(std::move(sink)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void send(CommandResult result) {
    if (auto sink = std::exchange(m_sink, nullptr)) {
      sink(std::move(result));
    }
  }
  void ok(Json value) { send(std::move(value)); }
  void fail(std::string error) { send(std::unexpected(std::move(error))); }
  bool pending() const { return static_cast<bool>(m_sink); }

 private:
  Sink m_sink;
};

// One call from a page, as the framework hands it to the command handler
// after the permission layer admitted it.
struct Invocation {
  std::string command;
  Payload payload;
  std::string window_label;
  Reply reply;
};

class App;

// Returns whether it took the call. A handler that takes a call owns its
// reply; one that does not leaves the framework to answer "not found".
using CommandHandler = std::function<bool(App&, Invocation&)>;
using SetupHook = std::function<std::expected<void, std::string>(App&)>;
using MenuEventHandler = std::function<void(App&, std::string_view item_id)>;
// What the shell tells the browser layer about itself. The framework hands
// it on and reads none of it: the browser layer knows no server and no
// menu of the shell's.
struct ShellTerms {
  // An address on the application's own origin (for this shell, the server
  // in force), asked afresh whenever it matters: pages of that origin may
  // open windows of the shell for it and are asked about permissions, every
  // other page's requests go to the desktop or nowhere. None while there is
  // none.
  std::function<std::optional<std::string>()> application_origin;
  // Where the person chooses another application origin, in the shell's
  // own menu words ("File → Server settings…"), for the hint on the error
  // page; asked when a page is built, so in the language then in force.
  // Empty, or none: the page gives no such hint.
  std::function<std::string()> origin_settings_path;
};

// Menus, built by the shell and installed application-wide.
struct MenuItem {
  std::string id;
  std::string label;
  std::string accelerator;  // "CmdOrCtrl+P" notation; empty for none
  bool enabled = true;
};
struct Submenu {
  std::string label;
  bool enabled = true;
  std::vector<MenuItem> items;
};
struct MenuBar {
  std::vector<Submenu> submenus;
};

// The application handle the hooks receive. Only valid on the UI thread,
// except for run_on_ui_thread, which may be called from any thread.
class App {
 public:
  virtual ~App() = default;

  virtual const AppContext& context() const = 0;

  virtual Window* get_window(std::string_view label) = 0;
  // Refuses a label that an open window already has, then asks the backend.
  std::expected<Window*, std::string> create_window(const WindowConfig& config);
  virtual std::expected<void, std::string> set_menu(const MenuBar& menu) = 0;
  virtual void exit(int status) = 0;

  // Hands work to the UI thread (a worker's reply, for example).
  virtual void run_on_ui_thread(std::function<void()> work) = 0;

  // Runs `work` on a worker thread of the application's, then `done` on the
  // UI thread. Before its context goes, the application asks every task to
  // stop and waits for it; `done` never runs after that.
  virtual std::expected<void, std::string> run_task(TaskWork work, TaskDone done) = 0;

 protected:
  // Called only when no open window has the label.
  virtual std::expected<Window*, std::string> create_window_impl(const WindowConfig& config) = 0;
};

// A plugin is initialised when the application is built; its failure makes
// the build fail.
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  virtual std::expected<void, std::string> initialize(const AppContext& context) = 0;
};

// A built application, ready to run its event loop on the calling thread.
class Application {
 public:
  virtual ~Application() = default;
  // Runs until the application exits and returns the process status, or the
  // error of a failed set-up (a configured window that could not be created,
  // or the setup hook's error).
  virtual std::expected<int, std::string> run() = 0;
};

struct Hooks {
  std::vector<std::unique_ptr<Plugin>> plugins;
  CommandHandler command_handler;
  SetupHook setup;
  std::vector<MenuEventHandler> menu_listeners;
  ShellTerms shell_terms;
};

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  Builder& on_menu_event(MenuEventHandler handler);
  Builder& shell_terms(ShellTerms terms);

  // Initialises the plugins and the toolkit. Errors are descriptions for the
  // "error while running" message.
  std::expected<std::unique_ptr<Application>, std::string> build(AppContext context) &&;

 private:
  Hooks m_hooks;
};

// Implemented by the backend that is linked in.
std::expected<std::unique_ptr<Application>, std::string> make_application(AppContext context,
                                                                          Hooks hooks);

}  // namespace pellix::framework
