#include "shell/webview2/downloads_win32.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

#include "os/wide_text_win32.h"
#include "shell/navigation/download_policy.h"
#include "shell/webview2/com.h"

namespace tovra::shell::webview2 {
namespace {

struct CoTaskFree {
  void operator()(wchar_t* p) const noexcept { ::CoTaskMemFree(p); }
};
using CoTaskText = std::unique_ptr<wchar_t, CoTaskFree>;

std::wstring last_component(std::wstring_view path) {
  const auto slash = path.find_last_of(L"\\/");
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::optional<std::wstring> ask_where_to_save(HWND owner, const std::wstring& name) {
  Com<IFileSaveDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.put()))) ||
      !dialog) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN);
  Com<IShellItem> downloads;
  if (SUCCEEDED(::SHGetKnownFolderItem(FOLDERID_Downloads, KF_FLAG_DEFAULT, nullptr, IID_IShellItem,
                                       reinterpret_cast<void**>(downloads.put()))) &&
      downloads) {
    dialog->SetFolder(downloads.get());
  }
  dialog->SetFileName(name.c_str());
  if (FAILED(dialog->Show(owner))) return std::nullopt;  // dismissed, or no dialog to be had
  Com<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.put())) || !chosen) return std::nullopt;
  wchar_t* raw = nullptr;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &raw))) return std::nullopt;
  CoTaskText path(raw);
  return std::wstring(path.get());
}

void guard_download(ICoreWebView2DownloadStartingEventArgs& args, const DownloadGuard& guard) {
  // The engine's panel never shows: the save dialog is the only word on it.
  args.put_Handled(TRUE);
  Com<ICoreWebView2DownloadOperation> operation;
  wchar_t* raw_uri = nullptr;
  bool allowed = false;
  if (SUCCEEDED(args.get_DownloadOperation(operation.put())) && operation &&
      SUCCEEDED(operation->get_Uri(&raw_uri))) {
    CoTaskText uri(raw_uri);
    try {
      // WebView2 names no initiating document here: only a file of the web app's own origin
      // (or a blob: it made) passes.
      allowed = may_start_download(
          DownloadStart{guard.shown_page, os::to_utf8(uri ? uri.get() : L""), ""},
          guard.pages_location);
    } catch (...) {
    }
  }
  if (!allowed) {
    args.put_Cancel(TRUE);
    return;
  }
  wchar_t* raw_path = nullptr;
  std::wstring name = L"download";
  if (SUCCEEDED(args.get_ResultFilePath(&raw_path))) {
    CoTaskText path(raw_path);
    try {
      auto offered =
          os::to_wide(download_file_name(os::to_utf8(last_component(path ? path.get() : L""))));
      if (offered) name = std::move(*offered);
    } catch (...) {
    }
  }
  Com<ICoreWebView2Deferral> deferral;
  if (FAILED(args.GetDeferral(deferral.put())) || !deferral) {
    args.put_Cancel(TRUE);
    return;
  }
  Com<ICoreWebView2DownloadStartingEventArgs> held =
      Com<ICoreWebView2DownloadStartingEventArgs>::share(&args);
  guard.ask(std::move(name), [held, deferral](std::optional<std::wstring> target) {
    if (target) {
      held->put_ResultFilePath(target->c_str());
    } else {
      held->put_Cancel(TRUE);
    }
    deferral->Complete();
  });
}

}  // namespace tovra::shell::webview2
