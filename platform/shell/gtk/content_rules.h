#pragma once

// Content-blocker rules that the web engine itself applies to every load of a page, of any
// kind: the one place that also sees WebSocket connections, which pass neither the
// navigation policy nor the web process's request signal.

#include <webkit2/webkit2.h>

#include <string>

#include "base/result.h"

namespace tovra::shell::gtk {

// Compiles rules (the engine's JSON rule list) into a filter, kept in store_dir. Runs the
// main loop until the engine is done, so call it before the first window shows.
// The caller owns the filter (webkit_user_content_filter_unref).
Result<WebKitUserContentFilter*> compile_content_rules(const std::string& rules,
                                                       const std::string& store_dir);

}  // namespace tovra::shell::gtk
