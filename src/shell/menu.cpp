#include "src/shell/menu.h"

#include "platform/text/i18n.h"
#include "src/commands/print.h"
#include "src/shell/settings_window.h"
#include "src/window_labels.h"

namespace pellix {
namespace {

constexpr int kQuitStatus = 0;

void reload_main_window(framework::App& app) {
  // The current document again, local page or server alike; the server in
  // force is not looked up, so a reload never takes the window elsewhere.
  if (framework::Window* main_window = app.get_window(kMainWindowLabel)) {
    (void)main_window->reload();
  }
}

// The labels that other texts name the menu by.
std::string file_label() {
  return _("File");
}

std::string server_settings_label() {
  return _("Server settings…");
}

}  // namespace

std::string server_settings_menu_path() {
  return file_label() + " \u2192 " + server_settings_label();
}

framework::MenuBar app_menu() {
  framework::Submenu file{
      .label = file_label(),
      .enabled = true,
      .items =
          {
              {.id = std::string(kPrintItem),
               .label = _("Print main window"),
               .accelerator = "CmdOrCtrl+P",
               .enabled = true},
              {.id = std::string(kOpenSettingsItem),
               .label = server_settings_label(),
               .accelerator = "",
               .enabled = true},
              {.id = std::string(kReloadItem),
               .label = _("Reload"),
               .accelerator = "CmdOrCtrl+R",
               .enabled = true},
              {.id = std::string(kQuitItem),
               .label = _("Quit Pellix"),
               .accelerator = "CmdOrCtrl+Q",
               .enabled = true},
          },
  };
  return framework::MenuBar{.submenus = {std::move(file)}};
}

std::expected<void, std::string> build_app_menu(framework::App& app) {
  return app.set_menu(app_menu());
}

void handle_menu_event(framework::App& app, std::string_view item_id) {
  if (item_id == kPrintItem) {
    // The page command reports this error; the menu has nowhere to show it.
    (void)request_main_window_print(app);
  } else if (item_id == kOpenSettingsItem) {
    open_settings_window(app);
  } else if (item_id == kReloadItem) {
    reload_main_window(app);
  } else if (item_id == kQuitItem) {
    app.exit(kQuitStatus);
  }
}

}  // namespace pellix
