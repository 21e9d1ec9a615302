/*
 * Takes a starting download from the engine's event to a saved file. guard_download puts it to the
 * policy, cancels it or holds it with a deferral, and passes guard.ask a closure that finishes the
 * job once a target is known. That closure sets the path, hooks up the notice of the end, and
 * completes the deferral last. ask_where_to_save is a dialog that can supply the answer, and
 * download_end_words turns the final state into a sentence or into nothing.
 */
#include "shell/webview2/downloads_win32.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <memory>

#include "os/wide_text_win32.h"
#include "shell/navigation/download_policy.h"
#include "shell/webview2/com.h"

namespace tovra::shell::webview2 {
namespace {

// Strings that COM calls return are the caller's to free with CoTaskMemFree, which accepts null.
// Wrapping them at once frees them even if a later conversion throws.
struct CoTaskFree {
  void operator()(wchar_t* p) const noexcept { ::CoTaskMemFree(p); }
};
using CoTaskText = std::unique_ptr<wchar_t, CoTaskFree>;

// Cuts after the last slash of either kind: C:\files\report.pdf gives report.pdf. A path without
// one comes back whole, and one that ends in a slash gives an empty string.
std::wstring last_component(std::wstring_view path) {
  const auto slash = path.find_last_of(L"\\/");
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// Why a download stopped, in the words of a user who did not see it happen.
const wchar_t* interrupt_words(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  switch (reason) {
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED:
      return L"the folder cannot be written to";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE:
      return L"there is not enough room on the disk";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG:
      return L"the file name is too long";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
      return L"Windows blocked the file";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED:
      return L"the network connection was lost";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT:
      return L"the server took too long to answer";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED:
      return L"the server could not be reached";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN:
      return L"the server refused it";
    case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN:
      return L"the program was closed";
    // Also covers NONE, which is what guard_download passes on when the reason cannot be read.
    default:
      return L"something went wrong";
  }
}

}  // namespace

std::optional<std::wstring> download_end_words(const std::wstring& name,
                                               COREWEBVIEW2_DOWNLOAD_STATE state,
                                               COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) return name + L" downloaded";
  // Anything but an interruption is still under way here, since completion was dealt with above;
  // the user's own cancel or pause needs no words.
  if (state != COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED ||
      reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED ||
      reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED) {
    return std::nullopt;
  }
  return name + L" could not be downloaded: " + interrupt_words(reason);
}

// Blocks in a modal dialog until the user answers. COM must be initialised on the calling thread,
// or the dialog cannot be created and the answer is nothing.
std::optional<std::wstring> ask_where_to_save(HWND owner, const std::wstring& name) {
  Com<IFileSaveDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.put()))) ||
      !dialog) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Added to the options already set, so the dialog's defaults stay. FOS_FORCEFILESYSTEM limits
  // the choice to items with a file system path, which GetDisplayName asks for below.
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN);
  Com<IShellItem> downloads;
  // Only a convenience: if the folder cannot be found, the dialog opens where it would by itself.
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
  // Stays false unless the policy says yes: a missing operation, an unreadable address or an
  // exception all lead to the cancel below.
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
  // Kept when the engine offers no path or its name cannot be converted, so the question always
  // has a name to show.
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
  // The answer may come after this event has returned, and the deferral is what keeps the download
  // waiting until then. Without one the target could not be set in time, so the download is
  // cancelled.
  Com<ICoreWebView2Deferral> deferral;
  if (FAILED(args.GetDeferral(deferral.put())) || !deferral) {
    args.put_Cancel(TRUE);
    return;
  }
  // args is only lent for the event; a reference of our own keeps it usable when the answer
  // arrives.
  Com<ICoreWebView2DownloadStartingEventArgs> held =
      Com<ICoreWebView2DownloadStartingEventArgs>::share(&args);
  // Captures by value whatever the answer needs. guard itself is not captured, as it and the text
  // its views point to may be gone by then; only ended is copied out of it.
  guard.ask(std::move(name), [held, deferral, operation,
                              ended = guard.ended](std::optional<std::wstring> target) {
    if (!target) {
      // Even a cancelled download needs Complete, or the engine would go on waiting; the cancel
      // has to be set before it.
      held->put_Cancel(TRUE);
      deferral->Complete();
      return;
    }
    held->put_ResultFilePath(target->c_str());
    // The user hears how it ended, under the name chosen: the engine's own panel, which would say,
    // never shows.
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2downloadoperation#add_statechanged
    if (ended) {
      EventRegistrationToken token{};
      // Registered before Complete, so the handler is in place when the engine carries on. It
      // captures the words' target and the file name but not the operation, which would otherwise
      // keep itself alive through its own handler.
      operation->add_StateChanged(
          DownloadStateChanged::make([ended, saved_as = last_component(*target)](
                                         ICoreWebView2DownloadOperation* changed, IUnknown*) {
            auto state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
            auto reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
            if (!changed || FAILED(changed->get_State(&state))) return S_OK;
            changed->get_InterruptReason(&reason);
            try {
              // State changes that are not an end give no words, so ended is not called for them.
              if (auto words = download_end_words(saved_as, state, reason)) ended(*words);
            } catch (...) {
              // Out of memory: the user misses this one notice.
            }
            return S_OK;
          }).get(),
          &token);
    }
    deferral->Complete();
  });
}

}  // namespace tovra::shell::webview2
