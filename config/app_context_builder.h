#pragma once

// The application's compiled-in description for the window shell.

#include <string_view>

#include "base/result.h"
#include "shell/app_context.h"

namespace tovra::config {

// The web app's base URL (TOVRA_WEB_APP_BASE): an https origin followed by "/app/".
std::string_view web_app_base() noexcept;

// The application's identifier, which names its folders in the user's profile.
std::string_view app_identifier() noexcept;

// Builds the whole context: package info, the window "main", security settings, the access
// policy, no packaged assets, the page scripts and the default window icon. Fails only if
// a compiled-in constant does not parse.
Result<shell::AppContext> build_app_context();

}  // namespace tovra::config
