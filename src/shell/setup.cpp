/*
 * Joins two start steps; the navigation returns nothing, so the menu is built even without a
 * server.
 */
#include "src/shell/setup.h"

#include "src/shell/menu.h"
#include "src/shell/start_navigation.h"

namespace pellix {

std::expected<void, std::string> setup_shell(framework::App& app) {
  load_server_in_main_window(app);
  return build_app_menu(app);
}

}  // namespace pellix
