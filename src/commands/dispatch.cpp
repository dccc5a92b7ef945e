#include "src/commands/dispatch.h"

#include <string_view>

#include "platform/credentials/system_backend.h"
#include "src/commands/print.h"
#include "src/commands/secure_values.h"
#include "src/commands/update.h"
#include "src/server/server_commands.h"

namespace pellix {
namespace {

using framework::App;
using framework::CommandResult;
using framework::Invocation;
using framework::Payload;

using CommandBody = CommandResult (*)(App&, const Payload&);

// Runs a command to its end inside the dispatch and sends its one reply
// before the dispatch returns.
template <CommandBody Body>
void run_inline(App& app, Invocation& call) {
  call.reply.send(Body(app, call.payload));
}

// Starts a command on the system's credential store; the store replies when
// it has answered.
template <void (*Body)(credentials::Backend&, Invocation&)>
void on_system_store(App&, Invocation& call) {
  Body(credentials::system_backend(), call);
}

struct Command {
  std::string_view name;
  // Starts the command; it owns call.reply from here on. A command that runs
  // as a task takes the reply with it and answers later.
  void (*start)(App&, Invocation&);
};

constexpr Command kCommands[] = {
    {"get_server_url", &run_inline<&get_server_url>},
    {"set_server_url", &run_inline<&set_server_url>},
    {"print_main_window", &run_inline<&print_main_window>},
    {"get_secure_value", &on_system_store<&get_secure_value>},
    {"set_secure_value", &on_system_store<&set_secure_value>},
    {"delete_secure_value", &on_system_store<&delete_secure_value>},
    {"install_available_update", &start_install_available_update},
};

}  // namespace

bool dispatch_command(App& app, Invocation& call) {
  for (const Command& command : kCommands) {
    if (command.name == call.command) {
      command.start(app, call);
      return true;
    }
  }
  return false;
}

}  // namespace pellix
