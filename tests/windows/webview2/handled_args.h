#pragma once

// The Handled flag that many of the engine's event arguments carry: the app sets it in its
// handler, and the double reads it back once the handler has returned.

#include "webview2_stubs.h"

namespace tovra::shell::webview2::testing {

template <class Stub>
class WithHandled : public Stub {
 public:
  BOOL handled = FALSE;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override {
    *out = handled;
    return S_OK;
  }
};

}  // namespace tovra::shell::webview2::testing
