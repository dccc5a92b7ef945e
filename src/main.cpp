// Process entry: builds the application context on its own thread, hands the
// framework the shell's four hooks and runs the UI event loop.
#include <expected>
#include <iostream>
#include <string>

#include "platform/framework/context.h"
#include "platform/framework/framework.h"
#include "platform/system/thread.h"
#include "platform/text/i18n.h"
#include "src/commands/dispatch.h"
#include "src/commands/update_plugin.h"
#include "src/embedded.h"
#include "src/server/server_store.h"
#include "src/shell/menu.h"
#include "src/shell/setup.h"
#include "src/shell/translations.h"

namespace {

constexpr std::size_t kContextStackSize = std::size_t{8} * 1024 * 1024;
constexpr int kFatalStatus = 101;

// Parsing the configuration recurses through its JSON; a thread of its own
// with a generous stack keeps that off the main thread's limits.
std::expected<std::expected<pellix::framework::AppContext, std::string>, std::string>
build_context_on_worker() {
  std::expected<pellix::framework::AppContext, std::string> result =
      std::unexpected(std::string("not built"));
  auto ran = pellix::system::run_on_thread(kContextStackSize, [&result] {
    result = pellix::framework::build_context(pellix::embedded::context());
  });
  if (!ran) {
    return std::unexpected(std::move(ran.error()));
  }
  return result;
}

}  // namespace

int main() {
  // Before anything builds a text: the failure messages below, the menu and
  // the windows all speak the user's language.
  pellix::start_shell_translations();
  auto built = build_context_on_worker();
  if (!built) {
    std::cerr << pellix::text::fill(pellix::_("unable to create thread with 8MiB stack: {0}"),
                                    {built.error()})
              << "\n";
    return kFatalStatus;
  }
  auto& context = *built;
  if (!context) {
    std::cerr << pellix::text::fill(
                     pellix::_("the generated application context failed during its creation: {0}"),
                     {context.error()})
              << "\n";
    return kFatalStatus;
  }

  // The server in force is the application's origin for the browser
  // layer (pop-ups, permissions); the store reads it afresh at each call,
  // under the configuration's identifier. The error page names the menu
  // item that changes it as the menu does.
  pellix::framework::ShellTerms terms{
      .application_origin =
          [identifier = context->config.identity.identifier] {
            return pellix::resolve_server_url(identifier);
          },
      .origin_settings_path = pellix::server_settings_menu_path,
  };
  pellix::framework::Builder builder;
  builder.plugin(pellix::make_updater_plugin())
      .invoke_handler(pellix::dispatch_command)
      .setup(pellix::setup_shell)
      .on_menu_event(pellix::handle_menu_event)
      .shell_terms(std::move(terms));

  auto app = std::move(builder).build(std::move(*context));
  if (!app) {
    std::cerr << pellix::text::fill(pellix::_("error while running Pellix Desktop: {0}"),
                                    {app.error()})
              << "\n";
    return kFatalStatus;
  }
  auto status = (*app)->run();
  if (!status) {
    std::cerr << pellix::text::fill(pellix::_("Failed to setup app: {0}"), {status.error()})
              << "\n";
    return kFatalStatus;
  }
  return *status;
}
