// The configuration, permission grant and web assets compiled into the
// executable (generated at build time from config/ and www/).
#pragma once

#include "platform/framework/context.h"

namespace pellix::embedded {

framework::EmbeddedContext context();

}  // namespace pellix::embedded
