#pragma once

// What the engine's navigation events say, in the page lifecycle's terms (see
// page_lifecycle.h): the kind of a navigation, why a load failed, the HTTP status of the top
// document. Older runtimes lack the later interfaces; their answers then fall back.

#include <string>

#include "shell/navigation/page_lifecycle.h"
#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// The kind from ICoreWebView2NavigationStartingEventArgs3; a new document without it.
NavigationKind navigation_kind(ICoreWebView2NavigationStartingEventArgs* args) noexcept;

// The failure an unsuccessful navigation's WebErrorStatus stands for.
LoadFailure load_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) noexcept;

// The top document's HTTP status from ICoreWebView2NavigationCompletedEventArgs2; 0 when
// there was no HTTP answer or the runtime does not say.
int http_status(ICoreWebView2NavigationCompletedEventArgs* args) noexcept;

}  // namespace tovra::shell::webview2
