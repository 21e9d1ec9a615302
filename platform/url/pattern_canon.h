#pragma once

// The URL Pattern Standard's canonicalisation of single components
// (URL Pattern Standard, #canon-encoding-callbacks): each runs the URL parser
// with a state override on a dummy URL, and fails when the parser fails.

#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::url::canon {

Result<std::string> protocol(std::string_view value);
Result<std::string> username(std::string_view value);
Result<std::string> password(std::string_view value);
Result<std::string> hostname(std::string_view value);
Result<std::string> ipv6_hostname(std::string_view value);
Result<std::string> port(std::string_view value, std::string_view protocol);
Result<std::string> pathname(std::string_view value);
Result<std::string> opaque_pathname(std::string_view value);
Result<std::string> search(std::string_view value);
Result<std::string> hash(std::string_view value);

}  // namespace tovra::url::canon
