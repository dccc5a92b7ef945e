/*
 * Looks up the main window by label and has it print, for both the page command and the menu's
 * print item.
 */
#include "src/commands/print.h"

#include "platform/text/i18n.h"
#include "src/window_labels.h"

namespace pellix {

std::expected<void, std::string> request_main_window_print(framework::App& app) {
  framework::Window* main_window = app.get_window(kMainWindowLabel);
  if (main_window == nullptr) {
    return std::unexpected(std::string(_(kMainWindowUnavailable)));
  }
  return main_window->print();
}

framework::CommandResult print_main_window(framework::App& app, const framework::Payload&) {
  // An empty success becomes JSON null; a failure passes its text on to the page.
  if (auto requested = request_main_window_print(app); !requested) {
    return std::unexpected(std::move(requested.error()));
  }
  return framework::Json(nullptr);
}

}  // namespace pellix
