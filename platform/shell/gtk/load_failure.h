#pragma once

// What a WebKitGTK load-failed error means for the failure screen (page_lifecycle.h).

#include <glib.h>

#include "shell/navigation/page_lifecycle.h"

namespace tovra::shell::gtk {

// Whether the load was stopped by the shell itself because its response was a gateway
// error of the web app's host (the engine then reports a policy interruption).
enum class GatewayStop { No, Yes };

// The failure a top-level load-failed error stands for. Cancelled for what shows nothing:
// another load took its place, the shell or a policy stopped it, it became a download or a
// media document the engine plays itself.
LoadFailure load_failure_of(const GError& error, GatewayStop gateway_stop);

}  // namespace tovra::shell::gtk
