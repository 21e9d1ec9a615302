#pragma once

// A download announced by the engine double (DownloadStarting): its operation, the path the
// engine would save to, and the deferral that holds it.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/webview2/com.h"
#include "webview2_stubs.h"

namespace tovra::shell::webview2::testing {

// A text handed out as the engine does: the caller frees it with CoTaskMemFree.
inline HRESULT copy_download_text(const std::wstring& text, LPWSTR* out) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// The last path segment of uri, without query or fragment: the name the engine suggests when
// the server names none.
inline std::wstring last_segment(const std::wstring& uri) {
  const std::wstring path = uri.substr(0, uri.find_first_of(L"?#"));
  return path.substr(path.find_last_of(L'/') + 1);
}

// The download itself: it ends later, finished or interrupted, and says so with StateChanged,
// raised from the loop (end()):
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2downloadoperation#add_statechanged
class DownloadOperationDouble final : public ICoreWebView2DownloadOperationStub {
 public:
  explicit DownloadOperationDouble(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_download_text(uri_, out); }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* h,
                                             EventRegistrationToken*) override {
    changed_.push_back(Com<ICoreWebView2StateChangedEventHandler>::share(h));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override {
    *out = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) override {
    *out = reason_;
    return S_OK;
  }
  // Raises StateChanged now; a test posts it as the engine would.
  void end(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    state_ = state;
    reason_ = reason;
    for (const auto& handler : changed_) handler->Invoke(this, nullptr);
  }

 private:
  std::wstring uri_;
  COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  std::vector<Com<ICoreWebView2StateChangedEventHandler>> changed_;
};

class DownloadArgs final : public ICoreWebView2DownloadStartingEventArgsStub {
 public:
  DownloadArgs(std::wstring uri, std::wstring default_path)
      : path(std::move(default_path)),
        operation(Com<DownloadOperationDouble>::adopt(new DownloadOperationDouble(uri))) {}
  BOOL handled = FALSE;
  BOOL cancel = FALSE;
  std::wstring path;
  int deferrals = 0;
  bool completed = false;
  // Cancel and ResultFilePath as the engine acts on them: when the handler returns without a
  // deferral, or when its deferral completes.
  std::optional<std::pair<BOOL, std::wstring>> outcome;

  // The same operation each time it is asked for.
  Com<DownloadOperationDouble> operation;
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
    operation->AddRef();
    *out = operation.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
    return copy_download_text(path, out);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
    path = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override;
  void handler_returned() {
    if (deferrals == 0) outcome.emplace(cancel, path);
  }

 private:
  class Deferral final : public ICoreWebView2DeferralStub {
   public:
    explicit Deferral(DownloadArgs* args) : args_(Com<DownloadArgs>::share(args)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
      if (args_->completed) return E_UNEXPECTED;
      args_->completed = true;
      args_->outcome.emplace(args_->cancel, args_->path);
      return S_OK;
    }

   private:
    Com<DownloadArgs> args_;
  };
};

inline HRESULT DownloadArgs::GetDeferral(ICoreWebView2Deferral** out) {
  ++deferrals;
  *out = new Deferral(this);
  return S_OK;
}

}  // namespace tovra::shell::webview2::testing
