// The GTK 4 + WebKitGTK 6.0 backend: a GtkApplication whose windows each hold
// one WebKitWebView, the local URI scheme serving the packaged assets, and the
// script message channel of the command bridge with its admission check.
#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>

#include "platform/framework/accelerator.h"
#include "platform/framework/acl.h"
#include "platform/framework/builtins.h"
#include "platform/framework/framework.h"
#include "platform/framework/gtk/bridge_script.h"
#include "platform/framework/gtk/gobject_ptr.h"
#include "platform/framework/gtk/local_origin.h"

namespace pellix::framework {
namespace gtk {
namespace {

class GtkApp;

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

class GtkWindowImpl final : public Window {
 public:
  GtkWindowImpl(GtkApp& app, WindowConfig config);
  ~GtkWindowImpl() override;

  const std::string& label() const override { return m_config.label; }
  std::expected<void, std::string> navigate(const std::string& url) override;
  std::expected<void, std::string> reload() override;
  std::expected<void, std::string> eval(std::string_view script) override;
  std::expected<void, std::string> show() override;
  std::expected<void, std::string> hide() override;
  std::expected<void, std::string> set_focus() override;
  std::expected<void, std::string> close() override;
  bool is_visible() const override;
  std::string title() const override;
  std::string committed_url() const override { return m_committed_url; }
  // Whether the committed page is on the local origin, decided once per
  // commit rather than on every command call.
  bool committed_local() const { return m_committed_local; }

  GtkWindow* gtk_window() const { return m_window; }
  WebKitWebView* web_view() const { return m_view; }

  // Sizes the window so that the web view, not the window, has the
  // configured size: the menu bar sits inside a GTK window, above the page.
  // A window the shell centres is centred again at its new size.
  void fit_page_area();

 private:
  std::expected<void, std::string> alive() const;
  int menubar_height() const;
  void center_on_screen(int width, int height);
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);

  GtkApp& m_app;
  WindowConfig m_config;
  GtkWindow* m_window = nullptr;  // owned by GTK's window list
  WebKitWebView* m_view = nullptr;
  GObjectPtr<WebKitUserContentManager> m_content;
  // A reference of our own: a GtkWindow drops its child before it emits
  // "destroy", so without it the view would be gone when on_destroy
  // disconnects from it.
  GObjectPtr<WebKitWebView> m_view_owner;
  std::string m_committed_url;
  bool m_committed_local = false;
  // The address the shell itself last asked for; the only way onto the local
  // origin from a page that is not local.
  std::string m_shell_navigation;
  bool m_centred = false;
};

class GtkApp final : public App, public Application {
 public:
  GtkApp(AppContext context, Hooks hooks)
      : m_context(std::move(context)), m_hooks(std::move(hooks)) {}
  ~GtkApp() override = default;

  std::expected<void, std::string> initialize();

  // App
  const AppContext& context() const override { return m_context; }
  Window* get_window(std::string_view label) override;
  std::expected<Window*, std::string> create_window(const WindowConfig& config) override;
  std::expected<void, std::string> set_menu(const MenuBar& menu) override;
  void exit(int status) override;
  void run_on_ui_thread(std::function<void()> work) override;

  // Application
  std::expected<int, std::string> run() override;

  GtkApplication* gtk_application() const { return m_application.get(); }

  // From the windows.
  void window_destroyed(GtkWindowImpl* window);
  void dispatch(GtkWindowImpl& window, const std::string& message, Reply reply);
  WebKitUserContentManager* new_content_manager();
  const GtkWindowImpl* window_for_view(WebKitWebView* view) const;

 private:
  static void on_activate(GApplication*, gpointer self);
  static void on_menu_action(GSimpleAction*, GVariant* parameter, gpointer self);
  static void serve_local_request(WebKitURISchemeRequest* request, gpointer self);
  void activate();

  AppContext m_context;
  Hooks m_hooks;
  GObjectPtr<GtkApplication> m_application;
  std::map<std::string, std::unique_ptr<GtkWindowImpl>, std::less<>> m_windows;
  GObjectPtr<GMenu> m_menubar;
  std::string m_fatal;
  int m_status = 0;
  bool m_activated = false;
};

// ---------------------------------------------------------------------------
// Windows

GtkWindowImpl::GtkWindowImpl(GtkApp& app, WindowConfig config)
    : m_app(app), m_config(std::move(config)) {
  m_content = GObjectPtr<WebKitUserContentManager>::adopt(app.new_content_manager());
  g_signal_connect(m_content.get(),
                   ("script-message-with-reply-received::" + std::string(kMessageChannel)).c_str(),
                   G_CALLBACK(on_script_message), this);

  m_view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", m_content.get(), nullptr));
  m_view_owner = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(m_view)));
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  webkit_settings_set_enable_javascript(settings, m_config.javascript);
  // Zoom by shortcut keys is a browser feature WebKitGTK does not add on its
  // own; nothing to switch off here.

  g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);

  GtkWidget* window = gtk_application_window_new(app.gtk_application());
  m_window = GTK_WINDOW(window);
  gtk_window_set_title(m_window, m_config.title.c_str());
  gtk_window_set_resizable(m_window, m_config.resizable);
  gtk_window_set_default_size(m_window, m_config.width, m_config.height);
  if (m_config.min_width > 0 && m_config.min_height > 0) {
    // The minimum applies to the page area; GTK derives the window's size
    // hints from it.
    gtk_widget_set_size_request(GTK_WIDGET(m_view), m_config.min_width, m_config.min_height);
  }
  gtk_window_set_child(m_window, GTK_WIDGET(m_view));
  g_signal_connect(window, "map", G_CALLBACK(on_map), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
}

GtkWindowImpl::~GtkWindowImpl() {
  if (m_content) {
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
  }
  if (m_window != nullptr) {
    g_signal_handlers_disconnect_by_data(m_window, this);
    g_signal_handlers_disconnect_by_data(m_view, this);
    gtk_window_destroy(m_window);
  }
}

std::expected<void, std::string> GtkWindowImpl::alive() const {
  if (m_window == nullptr) {
    return std::unexpected("window `" + m_config.label + "` is closed");
  }
  return {};
}

std::expected<void, std::string> GtkWindowImpl::navigate(const std::string& url) {
  if (auto ok = alive(); !ok) {
    return ok;
  }
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    return std::unexpected("invalid URL `" + url + "`");
  }
  m_shell_navigation = url;
  webkit_web_view_load_uri(m_view, url.c_str());
  return {};
}

std::expected<void, std::string> GtkWindowImpl::reload() {
  if (auto ok = alive(); !ok) {
    return ok;
  }
  webkit_web_view_reload(m_view);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::eval(std::string_view script) {
  if (auto ok = alive(); !ok) {
    return ok;
  }
  webkit_web_view_evaluate_javascript(m_view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::show() {
  if (auto ok = alive(); !ok) {
    return ok;
  }
  gtk_widget_set_visible(GTK_WIDGET(m_window), TRUE);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::hide() {
  if (auto ok = alive(); !ok) {
    return ok;
  }
  gtk_widget_set_visible(GTK_WIDGET(m_window), FALSE);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::set_focus() {
  if (auto ok = alive(); !ok) {
    return ok;
  }
  gtk_window_present(m_window);
  return {};
}

std::expected<void, std::string> GtkWindowImpl::close() {
  if (auto ok = alive(); !ok) {
    return ok;
  }
  gtk_window_close(m_window);
  return {};
}

bool GtkWindowImpl::is_visible() const {
  return m_window != nullptr && gtk_widget_get_visible(GTK_WIDGET(m_window));
}

std::string GtkWindowImpl::title() const {
  const char* title = m_window != nullptr ? gtk_window_get_title(m_window) : nullptr;
  return title != nullptr ? title : "";
}

// The menu bar GtkApplicationWindow puts above its child, if it shows one.
int GtkWindowImpl::menubar_height() const {
  for (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(m_window)); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GTK_IS_POPOVER_MENU_BAR(child) && gtk_widget_get_visible(child)) {
      int natural = 0;
      gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, m_config.width, nullptr, &natural,
                         nullptr, nullptr);
      return natural;
    }
  }
  return 0;
}

void GtkWindowImpl::fit_page_area() {
  if (m_window == nullptr) {
    return;
  }
  const int width = m_config.width;
  const int height = m_config.height + menubar_height();
  gtk_window_set_default_size(m_window, width, height);
  if (m_centred) {
    center_on_screen(width, height);
  }
}

// GTK 4 has no call to place a window. On X11 the surface can still be moved
// once it exists; on Wayland the compositor places windows itself.
void GtkWindowImpl::center_on_screen(int width, int height) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(m_window));
  if (surface == nullptr || !GDK_IS_X11_SURFACE(surface)) {
    return;
  }
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (monitor == nullptr) {
    return;
  }
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_surface_get_scale_factor(surface);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const int x = (area.x + (area.width - width) / 2) * scale;
  const int y = (area.y + (area.height - height) / 2) * scale;
  XMoveWindow(xdisplay, gdk_x11_surface_get_xid(surface), x < 0 ? 0 : x, y < 0 ? 0 : y);
  XFlush(xdisplay);
}

void GtkWindowImpl::on_map(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  if (window->m_config.center && !window->m_centred) {
    window->m_centred = true;
    // The surface is not sized yet when it is first mapped; the window's own
    // default size is what it is about to get.
    int width = 0;
    int height = 0;
    gtk_window_get_default_size(window->m_window, &width, &height);
    window->center_on_screen(width, height);
  }
}

void GtkWindowImpl::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkWindowImpl*>(self);
  g_signal_handlers_disconnect_by_data(window->m_view, window);
  window->m_window = nullptr;
  window->m_view = nullptr;
  window->m_app.window_destroyed(window);
}

void GtkWindowImpl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    auto* window = static_cast<GtkWindowImpl*>(self);
    window->m_committed_url = uri != nullptr ? uri : "";
    window->m_committed_local = is_local_url(window->m_committed_url);
  }
}

gboolean GtkWindowImpl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                         WebKitPolicyDecisionType type, gpointer self) {
  return static_cast<GtkWindowImpl*>(self)->decide_policy(decision, type);
}

// A page that is not local may not take the window onto the local origin:
// only the shell's own navigations and local pages may go there.
bool GtkWindowImpl::decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* target = webkit_uri_request_get_uri(request);
  if (target == nullptr || !is_local_url(target)) {
    return FALSE;
  }
  // A redirect answers a request that went elsewhere: its target is chosen
  // by whoever answered, never by the shell.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      !webkit_navigation_action_is_redirect(action)) {
    if (!m_shell_navigation.empty() && m_shell_navigation == target) {
      m_shell_navigation.clear();
      return FALSE;
    }
    if (m_committed_local) {
      return FALSE;
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkWindowImpl::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<GtkWindowImpl*>(self)->on_message(value, reply);
  return TRUE;
}

void GtkWindowImpl::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  std::string text;
  if (jsc_value_is_string(value)) {
    GCharPtr chars(jsc_value_to_string(value));
    text = chars.get() != nullptr ? chars.get() : "";
  }
  webkit_script_message_reply_ref(reply);
  GObjectPtr<JSCContext> context = GObjectPtr<JSCContext>::ref(jsc_value_get_context(value));
  // The sink may be called, or dropped, on a worker thread; WebKit objects
  // are only touched on the UI thread, their release included.
  struct Pending {
    Pending(WebKitScriptMessageReply* r, GObjectPtr<JSCContext> c)
        : reply(r), context(std::move(c)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
      struct Handles {
        WebKitScriptMessageReply* reply;
        JSCContext* context;
      };
      g_main_context_invoke(
          nullptr,
          [](gpointer data) -> gboolean {
            auto* handles = static_cast<Handles*>(data);
            webkit_script_message_reply_unref(handles->reply);
            g_clear_object(&handles->context);
            delete handles;
            return G_SOURCE_REMOVE;
          },
          new Handles{reply, context.release()});
    }
    WebKitScriptMessageReply* reply;
    GObjectPtr<JSCContext> context;
  };
  auto pending = std::make_shared<Pending>(reply, std::move(context));
  Reply sink([pending](CommandResult result) {
    Json envelope = result ? Json{{"ok", std::move(*result)}} : Json{{"error", result.error()}};
    auto text = std::make_shared<std::string>(
        envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
    auto deliver = new std::function<void()>([pending, text] {
      GObjectPtr<JSCValue> answer =
          GObjectPtr<JSCValue>::adopt(jsc_value_new_string(pending->context.get(), text->c_str()));
      webkit_script_message_reply_return_value(pending->reply, answer.get());
    });
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer work) -> gboolean {
          (*static_cast<std::function<void()>*>(work))();
          return G_SOURCE_REMOVE;
        },
        deliver, [](gpointer work) { delete static_cast<std::function<void()>*>(work); });
  });
  m_app.dispatch(*this, text, std::move(sink));
}

// ---------------------------------------------------------------------------
// Application

std::expected<void, std::string> GtkApp::initialize() {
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
  // Several launches are independent processes, so the application is not
  // registered as unique.
  m_application = GObjectPtr<GtkApplication>::adopt(
      gtk_application_new(m_context.config.identity.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
  g_signal_connect(m_application.get(), "activate", G_CALLBACK(on_activate), this);

  WebKitWebContext* web_context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web_context, std::string(kLocalScheme).c_str(),
                                         serve_local_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Local: pages from the network can neither load nor navigate to it.
  // Secure: the settings page counts as a secure context.
  webkit_security_manager_register_uri_scheme_as_local(security, std::string(kLocalScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(kLocalScheme).c_str());

  for (auto& plugin : m_hooks.plugins) {
    if (auto ok = plugin->initialize(m_context); !ok) {
      return std::unexpected("plugin " + std::string(plugin->name()) + ": " + ok.error());
    }
  }
  return {};
}

WebKitUserContentManager* GtkApp::new_content_manager() {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(kMessageChannel).c_str(), nullptr);
  const std::string pattern = local_origin_pattern();
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      std::string(kBridgeScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  return manager;
}

void GtkApp::serve_local_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  auto fail = [request](const char* message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  };
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_local_url(uri)) {
    fail("not on the local origin");
    return;
  }
  // A page from elsewhere in the same view gets nothing from the local
  // origin, even if WebKit's own rule for local schemes were to let it ask.
  // (While the shell moves such a view onto the local origin, the view's
  // address is already the local one.)
  if (WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request)) {
    const GtkWindowImpl* window = app->window_for_view(view);
    const char* current = webkit_web_view_get_uri(view);
    if (window != nullptr && !window->committed_url().empty() && !window->committed_local() &&
        (current == nullptr || !is_local_url(current))) {
      fail("the local origin is not available to this page");
      return;
    }
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset* asset = app->m_context.assets.lookup(path != nullptr ? path : "/");
  if (asset == nullptr) {
    fail("no such page");
    return;
  }
  auto body = decompress(*asset);
  if (!body) {
    fail(body.error().c_str());
    return;
  }
  auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new(body->data(), body->size());
  GObjectPtr<GInputStream> stream =
      GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  const std::string content_type = std::string(content_type_for(asset->key)) + "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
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

Window* GtkApp::get_window(std::string_view label) {
  auto it = m_windows.find(label);
  return it == m_windows.end() ? nullptr : it->second.get();
}

std::expected<Window*, std::string> GtkApp::create_window(const WindowConfig& config) {
  if (m_windows.contains(config.label)) {
    return std::unexpected("a window with the label `" + config.label + "` already exists");
  }
  auto window = std::make_unique<GtkWindowImpl>(*this, config);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window->gtk_window()),
                                          m_menubar ? TRUE : FALSE);
  auto* raw = window.get();
  m_windows.emplace(config.label, std::move(window));
  if (auto ok = raw->navigate(resolve_page_url(config.url)); !ok) {
    m_windows.erase(config.label);
    return std::unexpected(ok.error());
  }
  // The application window builds its menu bar when it is realized; sizing
  // it before it is shown gives the page its configured size from the start.
  gtk_widget_realize(GTK_WIDGET(raw->gtk_window()));
  raw->fit_page_area();
  gtk_window_present(raw->gtk_window());
  return raw;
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
    GSimpleAction* action = g_simple_action_new("menu", G_VARIANT_TYPE_STRING);
    g_signal_connect(action, "activate", G_CALLBACK(on_menu_action), this);
    g_action_map_add_action(G_ACTION_MAP(m_application.get()), G_ACTION(action));
    g_object_unref(action);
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
  if (m_application) {
    g_application_quit(G_APPLICATION(m_application.get()));
  }
}

void GtkApp::run_on_ui_thread(std::function<void()> work) {
  auto* owned = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::expected<int, std::string> GtkApp::run() {
  g_application_run(G_APPLICATION(m_application.get()), 0, nullptr);
  // Windows go before the toolkit's application object.
  m_windows.clear();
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
  for (const auto& config : m_context.config.windows) {
    if (!config.create) {
      continue;
    }
    if (auto created = create_window(config); !created) {
      m_fatal = created.error();
      g_application_quit(G_APPLICATION(m_application.get()));
      return;
    }
  }
  if (m_hooks.setup) {
    if (auto ok = m_hooks.setup(*this); !ok) {
      m_fatal = ok.error();
      g_application_quit(G_APPLICATION(m_application.get()));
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
    g_application_quit(G_APPLICATION(m_application.get()));
  }
  // The window object may be in the middle of its own signal handler; free it
  // once the handler has returned.
  if (owned) {
    g_idle_add_once([](gpointer data) { delete static_cast<GtkWindowImpl*>(data); },
                    owned.release());
  }
}

// A call from a page: admission first, decided from the window's own state,
// then the built-in commands or the application's handler.
void GtkApp::dispatch(GtkWindowImpl& window, const std::string& message, Reply reply) {
  Json parsed = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  std::string command;
  const bool well_formed =
      parsed.is_object() && parsed.contains("cmd") && parsed["cmd"].is_string();
  if (well_formed) {
    command = parsed["cmd"].get<std::string>();
  }
  const PageOrigin origin = window.committed_local() ? PageOrigin::local : PageOrigin::remote;
  switch (admit(m_context.permissions, command, window.label(), origin)) {
    case Admission::refuse:
      reply.fail(not_allowed_text(command));
      return;
    case Admission::run_builtin:
      if (auto result = run_builtin(m_context, command)) {
        reply.send(std::move(*result));
      } else {
        reply.fail(not_allowed_text(command));
      }
      return;
    case Admission::run_app_command:
      break;
  }
  if (!well_formed) {
    reply.fail("malformed command call");
    return;
  }
  Invocation call;
  call.command = command;
  call.window_label = window.label();
  if (auto bytes = parsed.find("bytes"); bytes != parsed.end() && bytes->is_array()) {
    std::vector<std::uint8_t> body;
    for (const auto& byte : *bytes) {
      body.push_back(byte.is_number_unsigned() ? static_cast<std::uint8_t>(byte.get<unsigned>())
                                               : 0);
    }
    call.payload = std::move(body);
  } else if (auto payload = parsed.find("payload"); payload != parsed.end()) {
    call.payload = std::move(*payload);
  } else {
    call.payload = Json::object();
  }
  call.reply = std::move(reply);
  const bool taken = m_hooks.command_handler && m_hooks.command_handler(*this, call);
  if (!taken) {
    call.reply.fail(not_found_text(command));
  }
}

}  // namespace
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
