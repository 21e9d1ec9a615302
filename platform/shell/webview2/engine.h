#pragma once

// The two entry points of the engine's loader that the backend uses, as functions, so a
// test can put an engine double in their place.

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

struct Engine {
  // The version of the installed runtime; a failure means there is none that can be used.
  std::function<HRESULT(std::wstring& version)> available_version;
  // Starts creating the environment whose profile lives in user_data_folder and whose browser
  // process gets browser_arguments on its command line; done is called on this thread, from
  // its message loop.
  std::function<HRESULT(const std::wstring& user_data_folder, const std::wstring& browser_arguments,
                        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done)>
      create_environment;
};

// The engine through WebView2Loader.dll, loaded from the program's own folder. Loaded at
// run time rather than linked: the SDK's import library is built for MSVC, and a missing DLL
// then becomes our own clear message instead of the system loader's refusal to start.
Result<Engine> load_engine();

// What the user reads when WebView2Loader.dll is missing or broken: the program's own files
// are incomplete, which reinstalling mends; the runtime may well be there.
std::string loader_missing_text(std::string_view product_name, std::string_view detail);

}  // namespace tovra::shell::webview2
