#pragma once

// Content-blocker rules that the web engine itself applies to every load of a page, of any
// kind: the one place that also sees WebSocket connections, which pass neither the
// navigation policy nor the web process's request signal.

#include <webkit2/webkit2.h>

#include <memory>

#include "base/result.h"
#include "shell/app_context.h"

namespace tovra::shell::gtk {

struct FilterUnref {
  void operator()(WebKitUserContentFilter* p) const noexcept {
    if (p) webkit_user_content_filter_unref(p);
  }
};
using FilterPtr = std::unique_ptr<WebKitUserContentFilter, FilterUnref>;

// The filter that blocks every load of the application's unserved hosts (asset_origin.h),
// or none when there are none. Read back from the user's cache folder, where the first start
// with these rules compiles them; runs the main loop until the engine is done, so call it
// before the first window shows.
Result<FilterPtr> unserved_hosts_filter(const AppContext& context);

}  // namespace tovra::shell::gtk
