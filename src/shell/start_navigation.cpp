#include "src/shell/start_navigation.h"

#include "platform/url/url.h"
#include "src/server/server_store.h"
#include "src/window_labels.h"

namespace pellix {

void load_server_in_main_window(framework::App& app) {
  auto server_url = resolve_server_url(app.context().config.identity.identifier);
  if (!server_url) {
    return;
  }
  auto parsed = url::parse(*server_url);
  if (!parsed) {
    return;
  }
  framework::Window* main_window = app.get_window(kMainWindowLabel);
  if (main_window == nullptr) {
    return;
  }
  // A failed request leaves the settings page in place, which is where the
  // user can correct the server anyway.
  (void)main_window->navigate(parsed->href());
}

}  // namespace pellix
