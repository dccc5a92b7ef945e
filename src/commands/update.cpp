#include "src/commands/update.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <utility>

#include "platform/updater/launch.h"
#include "platform/updater/updater.h"

namespace pellix {
namespace {

using framework::App;
using framework::Reply;

// What the network part of the task ends with: a reply for the page, or an
// installer that is verified and ready to start.
struct Outcome {
  std::optional<framework::CommandResult> reply;
  std::optional<updater::PreparedInstaller> installer;
  std::optional<updater::UpdaterConfig> config;
};

Outcome check_and_download(const framework::AppContext& context, std::stop_token stop) {
  const auto& identity = context.config.identity;
  auto built = updater::Updater::build(context.config.updater.json,
                                       {identity.product_name, identity.version});
  if (!built) {
    return {std::unexpected(built.error()), {}, {}};
  }
  auto update = built->check(stop);
  if (!update) {
    return {std::unexpected(update.error()), {}, {}};
  }
  if (!update->has_value()) {
    return {framework::Json(nullptr), {}, {}};
  }
  auto installer = built->download_and_prepare(**update, stop);
  if (!installer) {
    return {std::unexpected(installer.error()), {}, {}};
  }
  return {std::nullopt, std::move(*installer), built->config()};
}

// On the UI thread: start the installer and end the application, or answer
// with why it could not start.
void launch_or_reply(App& app, Reply& reply, const Outcome& outcome) {
  if (outcome.reply) {
    reply.send(*outcome.reply);
    return;
  }
  // The framework's clean-up before exit runs as the loop ends through
  // exit(), right after the start; running it before a start that may still
  // fail would leave a shell without its windows.
  auto started = updater::launch_installer(*outcome.installer, *outcome.config, {});
  if (!started) {
    // Nothing will use the installer now; the next attempt downloads anew.
    std::error_code ignored;
    std::filesystem::remove_all(outcome.installer->folder, ignored);
    reply.fail(started.error());
    return;
  }
  app.exit(0);
}

}  // namespace

void start_install_available_update(App& app, framework::Invocation& call) {
  auto reply = std::make_shared<Reply>(std::move(call.reply));
  auto outcome = std::make_shared<Outcome>();
  // A task of the application's: it ends, and its transfer with it, before
  // the application does. The context is read-only for the life of the
  // application; two calls run two independent checks and downloads.
  auto started = app.run_task(
      [&app, outcome](std::stop_token stop) {
        *outcome = check_and_download(app.context(), stop);
        if (outcome->installer && stop.stop_requested()) {
          // The application is ending: nothing will start this installer.
          std::error_code ignored;
          std::filesystem::remove_all(outcome->installer->folder, ignored);
        }
      },
      [&app, reply, outcome] { launch_or_reply(app, *reply, *outcome); });
  if (!started) {
    // No thread for the task (the system is out of them): the call fails
    // with the system's text instead of taking the shell down.
    reply->fail(started.error());
  }
}

}  // namespace pellix
