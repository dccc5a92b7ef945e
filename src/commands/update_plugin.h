// The updater as a plugin of the application: created with no options of its
// own, it reads and checks the updater's settings from the context when the
// application is built, so a bad setting fails the start rather than the
// first check.
#pragma once

#include <memory>

#include "platform/framework/framework.h"

namespace pellix {

std::unique_ptr<framework::Plugin> make_updater_plugin();

}  // namespace pellix
