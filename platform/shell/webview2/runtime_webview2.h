#pragma once

// The WebView2 backend's runtime on an engine of the caller's choosing: the loader's in the
// program (Runtime::create), a double in the tests.

#include <memory>

#include "base/result.h"
#include "shell/runtime.h"
#include "shell/webview2/download_notice.h"
#include "shell/webview2/downloads_win32.h"
#include "shell/webview2/engine.h"
#include "shell/webview2/page_dialog.h"
#include "shell/webview2/unresponsive_prompt.h"

namespace tovra::shell::webview2 {

// What the user reads when no runtime is installed, with where to get one.
std::string missing_runtime_text(std::string_view product_name);

// prompt asks the user about a page that stopped answering; save_dialog where a download goes;
// notice tells how a download ended; page_dialog puts the page's own dialogs to the user.
Result<std::unique_ptr<Runtime>> create_runtime(
    const AppContext& context, RuntimeEvents events, Engine engine,
    UnresponsivePrompt prompt = &ask_about_unresponsive_page,
    SaveDialog save_dialog = &ask_where_to_save, DownloadNotice notice = &show_download_notice,
    PageDialogPrompt page_dialog = &ask_page_dialog);

}  // namespace tovra::shell::webview2
