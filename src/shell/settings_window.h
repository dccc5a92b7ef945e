// The settings window: a second, smaller window on the packaged settings
// page, created on demand from the File menu and at most one per process.
#pragma once

#include "platform/framework/framework.h"

namespace pellix {

// The window as it is created: label, page, title and sizes. Everything else
// is the platform's default for a new window; in particular no position and
// no owner, so the system places it as an independent top-level window.
framework::WindowConfig settings_window_config();

// Shows and focuses the settings window if one exists (a hidden one keeps
// its page), otherwise creates it afresh. Every failure is dropped: the user
// retries by choosing the menu item again.
void open_settings_window(framework::App& app);

}  // namespace pellix
