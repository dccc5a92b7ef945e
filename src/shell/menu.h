// The application menu: built once in the setup step, installed for the
// whole application, and the handler for its items.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/framework/framework.h"

namespace pellix {

// The ids a menu event carries.
inline constexpr std::string_view kPrintItem = "print";
inline constexpr std::string_view kOpenSettingsItem = "open_settings";
inline constexpr std::string_view kReloadItem = "reload";
inline constexpr std::string_view kQuitItem = "quit";

// The menu bar: one File submenu with Print, Server settings, Reload, Quit.
framework::MenuBar app_menu();

// Where the person chooses another server, as the menu names it:
// "File → Server settings…", in the language in force.
std::string server_settings_menu_path();

// Builds the menu bar and installs it application-wide, so that every
// window, also one created later, carries it. The platform's first error is
// the result.
std::expected<void, std::string> build_app_menu(framework::App& app);

// Acts on a chosen item. Print and Reload act on the main window whichever
// window's menu was used; every failure is dropped, and an unknown id does
// nothing.
void handle_menu_event(framework::App& app, std::string_view item_id);

}  // namespace pellix
