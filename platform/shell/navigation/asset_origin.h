#pragma once

// Loads of the packaged-asset origin while nothing is packaged: see unserved_hosts.h.

#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"

namespace tovra::shell {

// The hosts whose loads the shell refuses itself for this application: the packaged-asset
// host while the context packages no assets.
std::vector<std::string> unserved_hosts(const AppContext& context);

// Whether a load of url goes to one of the unserved hosts, whatever its scheme and port.
// A URL that does not parse has no such host.
bool is_unserved_url(std::string_view url, const std::vector<std::string>& unserved);

// The web engine's content-blocker rules (a JSON rule list) that block every load of the
// unserved hosts, whatever the scheme (WebSockets included), port or user name; "[]" when
// there are none.
std::string blocking_rules(const std::vector<std::string>& unserved);

}  // namespace tovra::shell
