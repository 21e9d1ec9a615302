#pragma once

// What the window tells its web process module at start: the hosts whose requests it
// cancels (request_filter.h), the fragment keys it guards (fragment_guard.h) and the web
// app's origin, which frames of other origins are kept from the window's requests by
// (foreign_frames.h).

#include <glib.h>

#include "shell/app_context.h"

namespace tovra::shell::gtk {

// A floating "(asass)": the unserved hosts, the reserved fragment keys, the web app's origin.
GVariant* web_process_data(const AppContext& context);

}  // namespace tovra::shell::gtk
