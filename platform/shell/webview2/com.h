/*
 * Balances COM reference counts by scope and lets a C++ lambda serve as an engine callback. Com
 * holds one counted reference and gives it back in its destructor; Unknown counts the references
 * to an object of ours and deletes it when none is left. Callback builds on both: make creates the
 * object with a count of one and hands that one to a Com, and the engine reaches the lambda
 * through Invoke. The aliases at the end tie each engine interface to its IID and to the argument
 * types its lambda must take.
 */
#pragma once

// Small COM helpers: an owning interface pointer, and callback objects made from lambdas.

#include <atomic>
#include <functional>
#include <utility>

#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// Owns one reference to a COM object.
template <typename T>
class Com {
 public:
  Com() = default;
  // Takes a reference that is already counted (an out parameter's).
  static Com adopt(T* raw) noexcept {
    // Stores the pointer without AddRef, since the caller passes on a reference already counted; a
    // borrowed pointer given here would be released once too often. Borrowed pointers go through
    // share.
    Com com;
    com.ptr_ = raw;
    return com;
  }
  // Adds a reference of its own.
  static Com share(T* raw) noexcept {
    // Null is let through and gives an empty Com.
    if (raw) raw->AddRef();
    return adopt(raw);
  }
  Com(const Com& other) noexcept : ptr_(other.ptr_) {
    if (ptr_) ptr_->AddRef();
  }
  // Emptying other hands its reference over, so the count does not change and other's destructor
  // has nothing to release.
  Com(Com&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  // Takes other by value, so one operator serves copies and moves. After the swap the parameter
  // holds the old pointer and releases it on return; assigning an object to itself is harmless,
  // because the copy has added its own reference first.
  Com& operator=(Com other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~Com() {
    if (ptr_) ptr_->Release();
  }
  // Lends the pointer without counting it: it is good only while some reference, this one or
  // another, is held.
  T* get() const noexcept { return ptr_; }
  T* operator->() const noexcept { return ptr_; }
  explicit operator bool() const noexcept { return ptr_ != nullptr; }
  // For an out parameter: drops what is held and gives the slot.
  T** put() noexcept {
    *this = Com();
    // The slot is null by now, so a call that fails without writing leaves this empty. What a
    // successful call writes is taken as already counted, as COM out parameters are.
    return &ptr_;
  }

 private:
  T* ptr_ = nullptr;
};

// IUnknown for an object of ours that serves one interface: counted, and deleted at its last
// Release.
template <typename Interface, const IID& kIid>
class Unknown : public Interface {
 public:
  // Answers for IUnknown and the one interface served. A successful answer carries a reference
  // that the caller must release, hence the AddRef before the pointer is handed out.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIid)) {
      AddRef();
      *out = static_cast<Interface*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Uses the result of the atomic decrement rather than a second read: of several threads
    // releasing at once just one sees zero and deletes. After the delete no member may be touched,
    // so the count is returned from the local.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  Unknown() = default;
  // Virtual so that delete this in Release runs the derived destructor too, which frees the lambda
  // and what it captured.
  virtual ~Unknown() = default;

 private:
  // Starts at one, the creator's reference, which is why make adopts the new object instead of
  // sharing it.
  std::atomic<ULONG> references_{1};
};

// A callback interface of the engine (one Invoke method) served by a function.
template <typename Interface, const IID& kIid, typename... Args>
class Callback final : public Unknown<Interface, kIid> {
 public:
  using Function = std::function<HRESULT(Args...)>;

  // Callers pass make(...).get() straight to an engine call. The count is 1 after new and 2 once
  // the engine has added its own; the temporary Com dies at the end of the statement and leaves 1,
  // so the callback then lives as long as the engine keeps it.
  static Com<Interface> make(Function function) {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): its reference count owns it; adopt holds it
    return Com<Interface>::adopt(new Callback(std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    // A C++ exception must not unwind into the engine through a COM call, so it becomes a failure
    // code. An empty function ends here as well, since calling one throws.
    try {
      return function_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  // Private, like the destructor, so that objects come from make alone and live on the heap, as
  // delete this in Release requires.
  explicit Callback(Function function) : function_(std::move(function)) {}
  ~Callback() override = default;
  Function function_;
};

using EnvironmentCompleted =
    Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
             IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
             ICoreWebView2Environment*>;
using ControllerCompleted = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                     IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                     HRESULT, ICoreWebView2Controller*>;
using WebMessageReceived = Callback<ICoreWebView2WebMessageReceivedEventHandler,
                                    IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                    ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStarting = Callback<ICoreWebView2NavigationStartingEventHandler,
                                    IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Callback<ICoreWebView2NavigationCompletedEventHandler,
                                     IID_ICoreWebView2NavigationCompletedEventHandler,
                                     ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using ContentLoading =
    Callback<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
             ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using SourceChanged =
    Callback<ICoreWebView2SourceChangedEventHandler, IID_ICoreWebView2SourceChangedEventHandler,
             ICoreWebView2*, ICoreWebView2SourceChangedEventArgs*>;
using DownloadStarting = Callback<ICoreWebView2DownloadStartingEventHandler,
                                  IID_ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                  ICoreWebView2DownloadStartingEventArgs*>;
using DownloadStateChanged =
    Callback<ICoreWebView2StateChangedEventHandler, IID_ICoreWebView2StateChangedEventHandler,
             ICoreWebView2DownloadOperation*, IUnknown*>;
using ScriptDone = Callback<ICoreWebView2ExecuteScriptCompletedHandler,
                            IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using WebResourceRequested = Callback<ICoreWebView2WebResourceRequestedEventHandler,
                                      IID_ICoreWebView2WebResourceRequestedEventHandler,
                                      ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*>;
using NewWindowRequested = Callback<ICoreWebView2NewWindowRequestedEventHandler,
                                    IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                    ICoreWebView2NewWindowRequestedEventArgs*>;
using ProcessFailed =
    Callback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
             ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using MoveFocusRequested =
    Callback<ICoreWebView2MoveFocusRequestedEventHandler,
             IID_ICoreWebView2MoveFocusRequestedEventHandler, ICoreWebView2Controller*,
             ICoreWebView2MoveFocusRequestedEventArgs*>;
using ScriptAdded = Callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                             HRESULT, LPCWSTR>;
using TitleChanged =
    Callback<ICoreWebView2DocumentTitleChangedEventHandler,
             IID_ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>;
using BrowserProcessExited =
    Callback<ICoreWebView2BrowserProcessExitedEventHandler,
             IID_ICoreWebView2BrowserProcessExitedEventHandler, ICoreWebView2Environment*,
             ICoreWebView2BrowserProcessExitedEventArgs*>;
using AcceleratorKeyPressed =
    Callback<ICoreWebView2AcceleratorKeyPressedEventHandler,
             IID_ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
             ICoreWebView2AcceleratorKeyPressedEventArgs*>;

}  // namespace tovra::shell::webview2
