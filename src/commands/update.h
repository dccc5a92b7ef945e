// install_available_update: checks the update channel, downloads and
// verifies the release, and starts its installer, which ends the shell.
#pragma once

#include "platform/framework/framework.h"

namespace pellix {

// Starts the command as a task on a worker thread of its own and returns at
// once; the task owns the call's reply and hands it back to the UI thread.
// No reply at all once an installer has started: the process ends with
// status 0.
void start_install_available_update(framework::App& app, framework::Invocation& call);

}  // namespace pellix
