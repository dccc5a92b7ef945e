// The two commands through which the settings page reads and changes the
// server that the main window shows. Both run inside the dispatch of their
// call.
#pragma once

#include "platform/framework/framework.h"

namespace pellix {

// The server URL in force as a JSON string, or null when there is none.
// Takes no arguments and never fails.
framework::CommandResult get_server_url(framework::App& app, const framework::Payload& payload);

// Validates and normalises the `serverUrl` argument, stores it, sends the main
// window there and hides the settings window. Succeeds with the normalised URL.
framework::CommandResult set_server_url(framework::App& app, const framework::Payload& payload);

}  // namespace pellix
