#pragma once

// The access policy this application ships with: which page commands the window "main" may
// call, and from which pages.

#include "base/result.h"
#include "shell/policy/command_policy.h"

namespace tovra::config {

// The grant table (94 group commands, each granted to "main" for the application's own
// pages and for https pages of the web app host), no denials, the opener's URL scope, and
// no permissions for the application's own commands. Fails only when a pattern does not
// compile, which ends start-up.
Result<shell::CommandPolicy> build_command_policy();

}  // namespace tovra::config
