#pragma once

// The Edit menu's predefined items in the web view. Chromium runs paste only for a trusted
// key press, never for a page's document.execCommand, so each command goes to the view as
// its key would: a key event through the DevTools protocol that carries the editing command.

#include <string_view>

#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// Runs "copy", "cut", "paste", "selectAll", "undo" or "redo" in the view's focused document;
// false for any other name or when the engine refuses the call.
bool run_edit_command(ICoreWebView2& view, std::string_view command);

}  // namespace tovra::shell::webview2
