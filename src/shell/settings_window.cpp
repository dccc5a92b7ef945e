#include "src/shell/settings_window.h"

#include <string>

#include "platform/text/i18n.h"
#include "src/window_labels.h"

namespace pellix {

framework::WindowConfig settings_window_config() {
  framework::WindowConfig config;
  config.label = std::string(kSettingsWindowLabel);
  config.url = "index.html";
  config.title = _("Pellix Desktop — Server settings");
  config.width = 520;
  config.height = 640;
  config.min_width = 420;
  config.min_height = 520;
  return config;
}

void open_settings_window(framework::App& app) {
  if (framework::Window* settings = app.get_window(kSettingsWindowLabel)) {
    // Focus is asked for even when showing failed: a window that is already
    // on screen can still be brought forward.
    (void)settings->show();
    (void)settings->set_focus();
    return;
  }
  // A failed build leaves no window behind; choosing the item again retries.
  (void)app.create_window(settings_window_config());
}

}  // namespace pellix
