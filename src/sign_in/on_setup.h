#pragma once

// The set-up hook of the sign-in machinery, run once by the window shell after the
// window "main" exists.

#include <memory>

#include "base/result.h"
#include "shell/app_handle.h"
#include "sign_in/auth_server.h"
#include "sign_in/csrf_state.h"

namespace tovra::sign_in {

// Navigates "main" (if it exists) to web_app_base + "#csrf_state=" + the current token, then
// starts the listener on a detached thread that lives as long as the process. A thread
// that cannot be started is fatal: message on stderr, exit status 101. Otherwise succeeds.
Status on_setup(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<CsrfState> csrf,
                AuthServerOptions options);

}  // namespace tovra::sign_in
