#pragma once

// The options the program's engine environment is made with: our own implementation of the
// SDK's options interface (the SDK's own needs WRL, which mingw lacks).

#include <string>

#include "shell/webview2/com.h"

namespace tovra::shell::webview2 {

// Options that carry the browser process's extra command-line arguments; everything else is
// the engine's default.
Com<ICoreWebView2EnvironmentOptions> environment_options(std::wstring browser_arguments);

}  // namespace tovra::shell::webview2
