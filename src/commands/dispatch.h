// The command handler: the table of commands that pages may call.
#pragma once

#include "platform/framework/framework.h"

namespace pellix {

// Takes a call whose name is in the table, byte for byte, and returns true;
// the command then owns the call's reply. Returns false for any other name,
// leaving the framework to answer "Command <name> not found".
bool dispatch_command(framework::App& app, framework::Invocation& call);

}  // namespace pellix
