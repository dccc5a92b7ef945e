#include "src/server/server_commands.h"

#include <string>

#include "platform/framework/args.h"
#include "platform/text/i18n.h"
#include "platform/text/white_space.h"
#include "platform/url/url.h"
#include "src/server/server_store.h"
#include "src/server/server_url.h"
#include "src/window_labels.h"

namespace pellix {

framework::CommandResult get_server_url(framework::App& app, const framework::Payload&) {
  if (auto url = resolve_server_url(app.context().config.identity.identifier)) {
    return framework::Json(std::move(*url));
  }
  return framework::Json(nullptr);
}

// Each step ends the command at its first failure, and the order is part of
// the contract: the file is written before any window is touched, and the
// settings window is hidden only once the main window accepted the new page.
framework::CommandResult set_server_url(framework::App& app, const framework::Payload& payload) {
  auto argument = framework::string_arg("set_server_url", payload, "serverUrl");
  if (!argument) {
    return std::unexpected(std::move(argument.error()));
  }

  // Refused before parsing: a URL of hundreds of MiB would hold the UI
  // thread for seconds only to be refused by the store.
  if (text::trim_white_space(*argument).size() > kMaxServerUrlBytes) {
    return std::unexpected(server_url_too_long_text());
  }

  auto normalised = normalize_server_url(*argument);
  if (!normalised) {
    return std::unexpected(std::move(normalised.error()));
  }

  if (auto saved = save_server_config(app.context().config.identity.identifier, *normalised);
      !saved) {
    return std::unexpected(std::move(saved.error()));
  }

  framework::Window* main_window = app.get_window(kMainWindowLabel);
  if (main_window == nullptr) {
    return std::unexpected(std::string(_(kMainWindowUnavailable)));
  }

  auto parsed = url::parse(*normalised);
  if (!parsed) {
    return std::unexpected(std::string(url::to_string(parsed.error())));
  }

  if (auto navigated = main_window->navigate(parsed->href()); !navigated) {
    return std::unexpected(std::move(navigated.error()));
  }

  if (framework::Window* settings = app.get_window(kSettingsWindowLabel)) {
    // The settings window stays alive for the menu to show again; whether
    // hiding worked changes nothing for the caller.
    (void)settings->hide();
  }

  return framework::Json(std::move(*normalised));
}

}  // namespace pellix
