// Moving the main window from the local settings page to the server in force,
// once, during the setup step.
#pragma once

#include "platform/framework/framework.h"

namespace pellix {

// Navigates the main window to the server URL in force if there is one and it
// parses as an absolute URL. Deliberately more lenient than set_server_url:
// no scheme or host rule, no trailing-slash removal. Every failure is dropped
// and the main window stays on the settings page.
void load_server_in_main_window(framework::App& app);

}  // namespace pellix
