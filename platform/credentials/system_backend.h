// The store of the system the shell runs on: the Secret Service on Linux,
// the Credential Manager on Windows.
#pragma once

#include "platform/credentials/backend.h"

namespace pellix::credentials {

// Lives as long as the process. Its calls complete on the thread-default main
// context of the thread that made them, so the UI thread gets its answers on
// the UI loop.
Backend& system_backend();

}  // namespace pellix::credentials
