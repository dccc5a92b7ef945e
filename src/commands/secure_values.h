// The three commands through which the settings page keeps the access token
// in the system's credential store. Each replies when the store has answered,
// which may be after the dispatch returned: the store may first ask the user
// to unlock it, and the UI loop keeps running meanwhile.
#pragma once

#include "platform/credentials/backend.h"
#include "platform/framework/framework.h"

namespace pellix {

// Arguments `key`, then `value`. Replies null once stored.
void set_secure_value(credentials::Backend& store, framework::Invocation& call);
// Argument `key`. Replies with the stored text, or null when there is none.
void get_secure_value(credentials::Backend& store, framework::Invocation& call);
// Argument `key`. Replies null, also when nothing was stored.
void delete_secure_value(credentials::Backend& store, framework::Invocation& call);

}  // namespace pellix
