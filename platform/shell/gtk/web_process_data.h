#pragma once

// What the window tells its web process module at start: the hosts whose requests it
// cancels (request_filter.h) and the fragment keys it guards (fragment_guard.h).

#include <glib.h>

#include "shell/app_context.h"

namespace tovra::shell::gtk {

// A floating "(asas)": the unserved hosts, then the reserved fragment keys.
GVariant* web_process_data(const AppContext& context);

}  // namespace tovra::shell::gtk
