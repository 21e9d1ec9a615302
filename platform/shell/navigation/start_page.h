#pragma once

// Where a window starts: its record names an application page (a path), not an address.

#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::shell {

// "index.html" exactly is the pages location itself, unchanged; any other path is resolved
// against the pages location as a relative URL. Fails when the pages location is not an
// absolute URL or the path does not resolve.
Result<std::string> resolve_start_page(std::string_view page, std::string_view pages_location);

}  // namespace tovra::shell
