// Process entry: builds the application context on its own thread, hands the
// framework the shell's four hooks and runs the UI event loop.
#include <pthread.h>

#include <cstring>
#include <expected>
#include <iostream>
#include <string>

#include "platform/framework/context.h"
#include "platform/framework/framework.h"
#include "platform/updater/updater_config.h"
#include "src/commands/dispatch.h"
#include "src/embedded.h"
#include "src/shell/menu.h"
#include "src/shell/setup.h"

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
constexpr int kFatalStatus = 101;

// Parsing the configuration recurses through its JSON; a thread of its own
// with a generous stack keeps that off the main thread's limits.
std::expected<pellix::framework::AppContext, std::string> build_context_on_worker(
    int& thread_error) {
  std::expected<pellix::framework::AppContext, std::string> result =
      std::unexpected(std::string("not built"));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  thread_error = pthread_create(
      &thread, &attributes,
      [](void* out) -> void* {
        *static_cast<decltype(result)*>(out) =
            pellix::framework::build_context(pellix::embedded::context());
        return nullptr;
      },
      &result);
  pthread_attr_destroy(&attributes);
  if (thread_error == 0) {
    pthread_join(thread, nullptr);
  }
  return result;
}

}  // namespace

int main() {
  int thread_error = 0;
  auto context = build_context_on_worker(thread_error);
  if (thread_error != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(thread_error)
              << " (os error " << thread_error << ")\n";
    return kFatalStatus;
  }
  if (!context) {
    std::cerr << "the generated application context failed during its creation: " << context.error()
              << "\n";
    return kFatalStatus;
  }

  pellix::framework::Builder builder;
  builder.plugin(pellix::updater::make_updater_plugin())
      .invoke_handler(pellix::dispatch_command)
      .setup(pellix::setup_shell)
      .on_menu_event(pellix::handle_menu_event);

  auto app = std::move(builder).build(std::move(*context));
  if (!app) {
    std::cerr << "error while running Pellix Desktop: " << app.error() << "\n";
    return kFatalStatus;
  }
  auto status = (*app)->run();
  if (!status) {
    std::cerr << "Failed to setup app: " << status.error() << "\n";
    return kFatalStatus;
  }
  return *status;
}
