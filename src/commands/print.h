// Printing what the main window shows: the page's own print function is run
// in the main window's web view, which then shows its usual print dialog.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/framework/framework.h"

namespace pellix {

// Asks the main window's web view to run the page's print function for the
// person. Success means the request was accepted; nothing waits for the
// dialog.
std::expected<void, std::string> request_main_window_print(framework::App& app);

// The page command: takes no arguments, succeeds with null.
framework::CommandResult print_main_window(framework::App& app, const framework::Payload& payload);

}  // namespace pellix
