#pragma once

// Engine settings that make the view an app window's rather than a browser tab's, where the
// runtime has them.

#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// Swipe navigation off: a two-finger swipe would leave the web app for the previous page.
void settings_for_app_window(ICoreWebView2Settings& settings);

}  // namespace tovra::shell::webview2
