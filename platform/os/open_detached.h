#pragma once

// Handing a URL to the handler the desktop registered for its scheme. Returns as soon as
// the system has taken or refused the request; it does not wait for the handler.

#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::os {

// Opens url, unchanged, with the handler registered for its scheme. Windows: one
// ShellExecuteExW with the handler's default verb; Linux: the desktop's default application
// for the scheme, through GIO. Fails with the system's error text.
Status open_detached(std::string_view url);

}  // namespace tovra::os
