#pragma once

// Loads of the hosts the shell answers for itself (see unserved_hosts.h) that a page makes
// below its own navigation: scripts, images, frames, fetches, workers. The navigation hook
// refuses the view's own navigations; these are answered in the view with the shell's own
// refusal, so none of them reaches the network.

#include <string>
#include <vector>

#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// The browser's command-line argument that makes the unserved hosts' names resolve to
// nothing, so the engine itself refuses every load of them, WebSockets included (which
// WebResourceRequested never sees); empty when there are none.
std::wstring unserved_host_rules(const std::vector<std::string>& unserved);

// Asks the view for every request whose address mentions one of the unserved hosts, from
// every kind of source the engine offers a filter for (frames and workers too, where the
// runtime can). The engine matches addresses as text; refuse_unserved_request decides.
void watch_unserved_requests(ICoreWebView2& view, const std::vector<std::string>& unserved);

// Answers the request with 403 when it goes to an unserved host, whatever its scheme, port
// or user name; anything else is left to go on. True when it was refused.
bool refuse_unserved_request(ICoreWebView2Environment& environment,
                             ICoreWebView2WebResourceRequestedEventArgs& args,
                             const std::vector<std::string>& unserved);

}  // namespace tovra::shell::webview2
