#pragma once

// The drop script's message (drop_script.js): the dropped files' paths, read from the File
// objects the page handed over, and where they were dropped in the view, in physical pixels.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2webmessagereceivedeventargs2

#include <optional>
#include <string>
#include <vector>

#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

struct DroppedFiles {
  std::vector<std::string> paths;
  int x = 0;
  int y = 0;
};

// Nothing when args is not the drop script's message (a bridge message is always text) or
// carries no file.
std::optional<DroppedFiles> dropped_files(ICoreWebView2WebMessageReceivedEventArgs& args);

}  // namespace tovra::shell::webview2
