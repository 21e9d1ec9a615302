#pragma once

// The engine's PermissionRequested event on the double: raised from the message loop, never
// inside the call that caused it, and decided by the State the handler sets before it
// returns, or, when it took the deferral, when the deferral completes:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#add_permissionrequested
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs#getdeferral

#include <functional>
#include <memory>
#include <string>

#include "engine_double.h"

namespace tovra::shell::webview2::testing {

class DeferralDouble final : public ICoreWebView2DeferralStub {
 public:
  std::function<void()> on_complete;
  int completions = 0;
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++completions;
    if (completions == 1 && on_complete) on_complete();
    return S_OK;
  }
};

class PermissionArgs final : public ICoreWebView2PermissionRequestedEventArgs3Stub {
 public:
  PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind)
      : uri_(std::move(uri)), kind_(kind) {}
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  // Kept in the profile unless the handler says otherwise:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs3#get_savesinprofile
  BOOL saves_in_profile = TRUE;
  Com<DeferralDouble> deferral;
  // Runs when the deferral completes.
  std::function<void()> on_deferral_complete;

  // The document that asks: a frame's own address for a frame.
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs#get_uri
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_text(uri_, out); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override {
    *out = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override {
    *out = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    if (!deferral) {
      deferral = Com<DeferralDouble>::adopt(new DeferralDouble);
      deferral->on_complete = on_deferral_complete;
    }
    deferral->AddRef();
    *out = deferral.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* out) override {
    *out = saves_in_profile;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
    saves_in_profile = value;
    return S_OK;
  }

 private:
  std::wstring uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
};

// What the engine did with one request, once it is decided.
struct PermissionOutcome {
  bool decided = false;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  BOOL saved = FALSE;
  bool deferred = false;
};

// A document at uri in view asks for kind (posted).
inline std::shared_ptr<PermissionOutcome> request_permission(ViewDouble& view, std::wstring uri,
                                                             COREWEBVIEW2_PERMISSION_KIND kind) {
  auto outcome = std::make_shared<PermissionOutcome>();
  Com<ViewDouble> self = Com<ViewDouble>::share(&view);
  post_to_loop([self, outcome, uri, kind] {
    auto args = Com<PermissionArgs>::adopt(new PermissionArgs(uri, kind));
    PermissionArgs* raw = args.get();
    auto decide = [outcome, raw] {
      outcome->decided = true;
      outcome->state = raw->state;
      outcome->saved = raw->saves_in_profile;
    };
    // The arguments live until the deferral completes (the handler holds them meanwhile).
    raw->on_deferral_complete = decide;
    if (self->permission_requested) {
      ++self->raising;
      self->permission_requested->Invoke(self.get(), raw);
      --self->raising;
    }
    outcome->deferred = static_cast<bool>(raw->deferral);
    if (!raw->deferral) decide();
  });
  return outcome;
}

}  // namespace tovra::shell::webview2::testing
