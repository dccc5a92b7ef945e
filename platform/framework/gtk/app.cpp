// The GTK 4 + WebKitGTK 6.0 backend's application: the GtkApplication, its
// windows by label, the application menu and its actions, and the loop.
#include "platform/framework/gtk/app.h"

#include <gdk/x11/gdkx.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "platform/browser/gtk/certificates.h"
#include "platform/browser/gtk/desktop_launch.h"
#include "platform/browser/gtk/downloads.h"
#include "platform/browser/gtk/print_dialog.h"
#include "platform/browser/gtk/site_permissions.h"
#include "platform/framework/accelerator.h"
#include "platform/framework/bridge.h"
#include "platform/framework/gtk/appearance.h"
#include "platform/framework/gtk/local_origin.h"
#include "platform/framework/gtk/renderer.h"
#include "platform/framework/gtk/session_bus.h"
#include "platform/framework/gtk/ui_thread.h"
#include "platform/framework/gtk/user_folders.h"
#include "platform/framework/gtk/web_data.h"
#include "platform/framework/gtk/web_extensions.h"
#include "platform/framework/paths.h"

namespace pellix::framework {
namespace gtk {

using browser::ViewMemory;
using browser::gtk::dismiss_print_dialogs;
using browser::gtk::manage_print_dialogs;
using browser::gtk::prefer_freedesktop_notifications;

namespace {

// An accelerator in GTK's notation: "<Control><Shift>p", "<Control>F5".
std::string to_gtk_accelerator(const Accelerator& accelerator) {
  std::string out;
  if (accelerator.modifiers & kControl) {
    out += "<Control>";
  }
  if (accelerator.modifiers & kShift) {
    out += "<Shift>";
  }
  if (accelerator.modifiers & kAlt) {
    out += "<Alt>";
  }
  if (accelerator.modifiers & kSuper) {
    out += "<Super>";
  }
  static const std::map<std::string, std::string, std::less<>> names = {
      {"Enter", "Return"},   {"Escape", "Escape"},       {"Tab", "Tab"},
      {"Space", "space"},    {"Backspace", "BackSpace"}, {"Delete", "Delete"},
      {"Insert", "Insert"},  {"Home", "Home"},           {"End", "End"},
      {"PageUp", "Page_Up"}, {"PageDown", "Page_Down"},  {"Up", "Up"},
      {"Down", "Down"},      {"Left", "Left"},           {"Right", "Right"},
      {"Plus", "plus"},
  };
  auto named = names.find(accelerator.key);
  return out + (named != names.end() ? named->second : accelerator.key);
}

}  // namespace

std::expected<void, std::string> GtkApp::initialize() {
  // Before anything opens the bus or starts a web process.
  drop_unusable_session_bus();
  prefer_freedesktop_notifications();
  // Before the toolkit, whose graphics drivers already report such a folder
  // on their own.
  if (auto folders = check_user_folders(); !folders) {
    return folders;
  }
  // The desktop matches windows to the launcher entry by the identifier: the
  // Wayland app id comes from the application id, X11's WM_CLASS from the
  // program name (instance) and the display's program class (class, which
  // GDK would otherwise derive by capitalising the name). The X11 display
  // takes the name when it opens, so it is set before gtk_init.
  const std::string& identifier = m_context.config.identity.identifier;
  g_set_prgname(identifier.c_str());
  choose_renderer();
  // gtk_init would abort the process without a display; the checking call
  // lets the failure take the ordinary fatal path.
  if (!gtk_init_check()) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string where = display != nullptr && *display != '\0'   ? std::string(display)
                        : wayland != nullptr && *wayland != '\0' ? std::string(wayland)
                                                                 : std::string("none set");
    return std::unexpected("failed to initialize GTK: cannot open display (" + where + ")");
  }
  follow_desktop_color_scheme();
  if (GdkDisplay* display = gdk_display_get_default(); GDK_IS_X11_DISPLAY(display)) {
    gdk_x11_display_set_program_class(display, identifier.c_str());
  }
  // The launcher entry and the hicolor theme carry the icon under the same
  // name.
  gtk_window_set_default_icon_name(identifier.c_str());
  manage_print_dialogs();
  // Several launches are independent processes, so the application is not
  // registered as unique.
  m_application = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(identifier.c_str(), G_APPLICATION_NON_UNIQUE));
  g_signal_connect(m_application.get(), "activate", G_CALLBACK(on_activate), this);

  register_local_scheme(*this);
  if (auto extensions = use_web_extensions(); !extensions) {
    return extensions;
  }
  m_session = start_web_data(m_context);
  m_downloads = std::make_unique<browser::gtk::DownloadManager>(*this);
  m_permissions = std::make_unique<browser::gtk::KeptPermissions>(m_context);
  // Certificates the user trusted go to the session before any page loads.
  if (auto folder = app_config_dir(m_context.config.identity.identifier)) {
    m_trust = std::make_unique<browser::gtk::CertificateTrust>(m_session.get(), *folder);
  }

  for (auto& plugin : m_hooks.plugins) {
    if (auto ok = plugin->initialize(m_context); !ok) {
      return std::unexpected("plugin " + std::string(plugin->name()) + ": " + ok.error());
    }
  }
  return {};
}

const GtkWindowImpl* GtkApp::window_for_view(WebKitWebView* view) const {
  for (const auto& [label, window] : m_windows) {
    (void)label;
    if (window->web_view() == view) {
      return window.get();
    }
  }
  return nullptr;
}

std::optional<std::string> GtkApp::application_origin() const {
  const auto& source = m_hooks.shell_terms.application_origin;
  return source ? source() : std::nullopt;
}

std::string GtkApp::origin_settings_path() const {
  const auto& source = m_hooks.shell_terms.origin_settings_path;
  return source ? source() : std::string();
}

std::string GtkApp::next_popup_label() {
  std::string label;
  do {
    label = "popup-" + std::to_string(++m_popups);
  } while (m_windows.contains(label));
  return label;
}

GtkWindowImpl& GtkApp::add_window(std::unique_ptr<GtkWindowImpl> window) {
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window->gtk_window()),
                                          m_menubar ? TRUE : FALSE);
  auto* raw = window.get();
  m_windows.emplace(window->label(), std::move(window));
  return *raw;
}

ViewMemory& GtkApp::view_memory() {
  if (!m_view_memory) {
    m_view_memory = std::make_unique<ViewMemory>(m_context.config.identity.identifier);
  }
  return *m_view_memory;
}

Window* GtkApp::get_window(std::string_view label) {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

std::expected<Window*, std::string> GtkApp::create_window_impl(const WindowConfig& config) {
  auto window = std::make_unique<GtkWindowImpl>(*this, config);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window->gtk_window()),
                                          m_menubar ? TRUE : FALSE);
  auto* raw = window.get();
  m_windows.emplace(config.label, std::move(window));
  if (auto ok = raw->navigate(resolve_page_url(config.url)); !ok) {
    m_windows.erase(config.label);
    return std::unexpected(ok.error());
  }
  if (m_starting) {
    m_unshown.push_back(config.label);
  } else {
    present(*raw);
  }
  return raw;
}

void GtkApp::present(GtkWindowImpl& window) {
  // The application window builds its menu bar when it is realized; sizing
  // it before it is shown gives the page its configured size from the start.
  gtk_widget_realize(GTK_WIDGET(window.gtk_window()));
  window.fit_page_area();
  gtk_window_present(window.gtk_window());
}

std::expected<void, std::string> GtkApp::set_menu(const MenuBar& menu) {
  GObjectPtr<GMenu> bar = GObjectPtr<GMenu>::adopt(g_menu_new());
  for (const auto& submenu : menu.submenus) {
    GObjectPtr<GMenu> items = GObjectPtr<GMenu>::adopt(g_menu_new());
    for (const auto& item : submenu.items) {
      if (item.id.empty()) {
        return std::unexpected("a menu item needs an id");
      }
      GCharPtr detailed(
          g_action_print_detailed_name("app.menu", g_variant_new_string(item.id.c_str())));
      g_menu_append(items.get(), item.label.c_str(), detailed.get());
      if (!item.accelerator.empty()) {
        auto parsed = parse_accelerator(item.accelerator);
        if (!parsed) {
          return std::unexpected(parsed.error());
        }
        const std::string accelerator = to_gtk_accelerator(*parsed);
        guint key = 0;
        GdkModifierType mods{};
        if (!gtk_accelerator_parse(accelerator.c_str(), &key, &mods)) {
          return std::unexpected("invalid accelerator `" + item.accelerator + "`");
        }
        const char* accels[] = {accelerator.c_str(), nullptr};
        gtk_application_set_accels_for_action(m_application.get(), detailed.get(), accels);
      }
    }
    g_menu_append_submenu(bar.get(), submenu.label.c_str(), G_MENU_MODEL(items.get()));
  }
  if (g_action_map_lookup_action(G_ACTION_MAP(m_application.get()), "menu") == nullptr) {
    auto action =
        GObjectPtr<GSimpleAction>::adopt(g_simple_action_new("menu", G_VARIANT_TYPE_STRING));
    g_signal_connect(action.get(), "activate", G_CALLBACK(on_menu_action), this);
    g_action_map_add_action(G_ACTION_MAP(m_application.get()), G_ACTION(action.get()));
  }
  gtk_application_set_menubar(m_application.get(), G_MENU_MODEL(bar.get()));
  m_menubar = std::move(bar);
  for (auto& [label, window] : m_windows) {
    (void)label;
    GtkWindow* gtk_window = window->gtk_window();
    if (gtk_window == nullptr) {
      continue;
    }
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(gtk_window), TRUE);
    // Workaround for https://gitlab.gnome.org/GNOME/gtk/-/issues/2834 (closed
    // as won't fix): a GtkApplicationWindow takes the application's menu bar
    // only when it is realized or when gtk-shell-shows-menubar changes, so a
    // window already on screen never shows a menu bar set later. Announcing
    // the setting as changed, without changing it, makes the window look
    // again. Remove once GTK follows the application's menubar property.
    g_object_notify(G_OBJECT(gtk_widget_get_settings(GTK_WIDGET(gtk_window))),
                    "gtk-shell-shows-menubar");
    window->fit_page_area();
  }
  return {};
}

void GtkApp::on_menu_action(GSimpleAction*, GVariant* parameter, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  const char* id = g_variant_get_string(parameter, nullptr);
  for (auto& listener : app->m_hooks.menu_listeners) {
    listener(*app, id);
  }
}

void GtkApp::exit(int status) {
  m_status = status;
  // A dialog WebKit runs in a loop of its own would hold the application's
  // loop until answered.
  dismiss_print_dialogs();
  if (m_application) {
    g_application_quit(G_APPLICATION(m_application.get()));
  }
}

void GtkApp::run_on_ui_thread(std::function<void()> work) {
  gtk::run_on_ui_thread(std::move(work));
}

std::expected<void, std::string> GtkApp::run_task(TaskWork work, TaskDone done) {
  return m_tasks.run(std::move(work), std::move(done));
}

std::expected<int, std::string> GtkApp::run() {
  g_application_run(G_APPLICATION(m_application.get()), 0, nullptr);
  // The tasks still running (a download when the last window closed) end
  // first: they read the context and answer through the windows.
  m_tasks.shutdown();
  // Windows go before the toolkit's application object.
  m_windows.clear();
  m_destroyed.clear();
  // What the views shared goes once they have.
  m_downloads.reset();
  m_permissions.reset();
  m_trust.reset();
  m_session.reset();
  if (!m_fatal.empty()) {
    return std::unexpected(m_fatal);
  }
  return m_status;
}

void GtkApp::on_activate(GApplication*, gpointer self) {
  static_cast<GtkApp*>(self)->activate();
}

// The loop's ready event: first the windows the configuration marks for
// creation, then the setup hook. Either failing is fatal.
void GtkApp::activate() {
  if (m_activated) {
    return;
  }
  m_activated = true;
  // Hold the application ourselves: it lives until the last visible window
  // goes or exit is asked for, not as long as GTK has any window at all.
  g_application_hold(G_APPLICATION(m_application.get()));
  // The windows' first loads start at once, and so does what the setup hook
  // starts (the server's load, whose web process starts beside the first
  // page's); realizing and showing the windows comes after both, which
  // takes a while and would hold that back. The menu the hook sets is then
  // in place when the windows are realized.
  m_starting = true;
  for (const auto& config : m_context.config.windows) {
    if (!config.create) {
      continue;
    }
    if (auto created = create_window(config); !created) {
      m_starting = false;
      m_fatal = created.error();
      g_application_quit(G_APPLICATION(m_application.get()));
      return;
    }
  }
  std::expected<void, std::string> ok;
  if (m_hooks.setup) {
    ok = m_hooks.setup(*this);
  }
  m_starting = false;
  if (!ok) {
    m_fatal = ok.error();
    g_application_quit(G_APPLICATION(m_application.get()));
    return;
  }
  for (const std::string& label : std::exchange(m_unshown, {})) {
    if (auto it = m_windows.find(label); it != m_windows.end()) {
      present(*it->second);
    }
  }
}

// Closing the last visible window ends the application. A hidden window does
// not keep an otherwise windowless process alive.
void GtkApp::window_destroyed(GtkWindowImpl* window) {
  std::unique_ptr<GtkWindowImpl> owned;
  for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
    if (it->second.get() == window) {
      owned = std::move(it->second);
      m_windows.erase(it);
      break;
    }
  }
  bool any_visible = false;
  for (const auto& [label, remaining] : m_windows) {
    (void)label;
    any_visible = any_visible || remaining->is_visible();
  }
  if (!any_visible) {
    dismiss_print_dialogs();
    g_application_quit(G_APPLICATION(m_application.get()));
  }
  // The window object may be in the middle of its own signal handler; free it
  // once the handler has returned.
  if (owned) {
    if (m_destroyed.empty()) {
      g_idle_add_once([](gpointer self) { static_cast<GtkApp*>(self)->m_destroyed.clear(); }, this);
    }
    m_destroyed.push_back(std::move(owned));
  }
}

// A call from a page. The calling frame's origin comes from the window's own
// state and from the channel it arrived on, never from the page's claim; the
// neutral bridge decides the rest.
void GtkApp::dispatch(std::string_view window_label, PageOrigin frame, const std::string& message,
                      Reply reply) {
  route_call(*this, m_hooks.command_handler, Caller{window_label, frame}, message,
             std::move(reply));
}

void GtkApp::dispatch(std::string_view window_label, PageOrigin frame, DecodedCall call,
                      Reply reply) {
  route_call(*this, m_hooks.command_handler, Caller{window_label, frame}, std::move(call),
             std::move(reply));
}

}  // namespace gtk

std::expected<std::unique_ptr<Application>, std::string> make_application(AppContext context,
                                                                          Hooks hooks) {
  auto app = std::make_unique<gtk::GtkApp>(std::move(context), std::move(hooks));
  if (auto ok = app->initialize(); !ok) {
    return std::unexpected(ok.error());
  }
  return app;
}

}  // namespace pellix::framework
