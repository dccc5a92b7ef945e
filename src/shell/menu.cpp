#include "src/shell/menu.h"

namespace pellix {

// The File menu joins here with its items; until then the application has
// no menu of its own and no menu event can arrive.
std::expected<void, std::string> build_app_menu(framework::App&) {
  return {};
}

void handle_menu_event(framework::App&, std::string_view) {}

}  // namespace pellix
