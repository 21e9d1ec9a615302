#include "shell/webview2/engine.h"

#include <memory>
#include <string>

#include "os/error_text.h"
#include "os/wide_text_win32.h"
#include "shell/webview2/environment_options.h"

namespace tovra::shell::webview2 {
namespace {

constexpr const wchar_t* kLoaderName = L"WebView2Loader.dll";

struct Module {
  HMODULE handle = nullptr;
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() {
    if (handle) ::FreeLibrary(handle);
  }
};

using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The folder of the running program, with its trailing separator.
std::wstring program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return {};
    if (size < path.size()) {
      path.resize(size);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

template <typename T>
T entry(HMODULE module, const char* name) {
  // The loader exports plain functions; their types are the SDK's declarations.
  return reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

Result<Engine> load_engine() {
  auto module = std::make_shared<Module>();
  const std::wstring path = program_folder() + kLoaderName;
  // Only the program's folder and the system folder are searched for the loader's own needs.
  module->handle = ::LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module->handle) {
    return fail("WebView2Loader.dll could not be loaded from the program's folder (" +
                os::system_error_text(static_cast<int>(::GetLastError())) + ")");
  }
  auto version =
      entry<AvailableVersion>(module->handle, "GetAvailableCoreWebView2BrowserVersionString");
  auto create =
      entry<CreateEnvironment>(module->handle, "CreateCoreWebView2EnvironmentWithOptions");
  if (!version || !create) return fail("WebView2Loader.dll lacks the engine's entry points");

  Engine engine;
  engine.available_version = [module, version](std::wstring& out) {
    LPWSTR text = nullptr;
    const HRESULT hr = version(nullptr, &text);
    if (SUCCEEDED(hr) && !text) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (text) {
      out = text;
      ::CoTaskMemFree(text);
    }
    return hr;
  };
  engine.create_environment =
      [module, create](const std::wstring& folder, const std::wstring& arguments,
                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        Com<ICoreWebView2EnvironmentOptions> options;
        if (!arguments.empty()) options = environment_options(arguments);
        return create(nullptr, folder.c_str(), options.get(), done);
      };
  return engine;
}

std::string loader_missing_text(std::string_view product_name, std::string_view detail) {
  const std::string name(product_name.empty() ? "This program" : product_name);
  return name + " is incomplete: WebView2Loader.dll, which it needs beside its program file, " +
         "is missing or damaged. Install " + name + " again. (" + std::string(detail) + ")";
}

}  // namespace tovra::shell::webview2
