// The application menu: built once in the setup step, installed for the
// whole application, and the handler for its items.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/framework/framework.h"

namespace pellix {

std::expected<void, std::string> build_app_menu(framework::App& app);

void handle_menu_event(framework::App& app, std::string_view item_id);

}  // namespace pellix
