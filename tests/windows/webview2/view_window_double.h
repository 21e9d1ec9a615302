#pragma once

// The view's own window in the engine double: a real child window of the host that takes
// focus, and the keys typed into it. The real view's window belongs to the browser process:
// keys typed while it has focus never pass the host's message loop; the engine raises
// AcceleratorKeyPressed for them first, and keeps those the host marks handled:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2acceleratorkeypressedeventhandler

#include <functional>
#include <utility>

#include "handled_args.h"
#include "shell/webview2/com.h"
#include "webview2_stubs.h"

namespace tovra::shell::webview2::testing {

class KeyArgs final : public WithHandled<ICoreWebView2AcceleratorKeyPressedEventArgs2Stub> {
 public:
  KeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key, INT lparam, bool version2 = true)
      : kind_(kind), key_(key), lparam_(lparam), version2_(version2) {}
  // Runtimes before ICoreWebView2AcceleratorKeyPressedEventArgs2 answer only for the first
  // version; Handled then keeps the key from the page as well as from the browser:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2acceleratorkeypressedeventargs#put_handled
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!version2_ && IsEqualIID(iid, IID_ICoreWebView2AcceleratorKeyPressedEventArgs2)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return WithHandled::QueryInterface(iid, out);
  }
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2acceleratorkeypressedeventargs2
  BOOL browser_key_enabled = TRUE;
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* out) override {
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* out) override {
    *out = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* out) override {
    *out = lparam_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsBrowserAcceleratorKeyEnabled(BOOL value) override {
    browser_key_enabled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsBrowserAcceleratorKeyEnabled(BOOL* out) override {
    *out = browser_key_enabled;
    return S_OK;
  }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  INT lparam_;
  bool version2_;
};

// The child window; on_key gets each key typed into it, down and up (kind, key, lParam): the
// engine raises AcceleratorKeyPressed for a key's release too.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#add_acceleratorkeypressed
// Like the engine's, it keeps every key it gets (the system keys too: Alt, Alt+F4, Alt+Space and
// F10 never reach the host's window):
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/3840
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/4477
class ViewWindow {
 public:
  using OnKey = std::function<void(COREWEBVIEW2_KEY_EVENT_KIND, UINT, LPARAM)>;

  ViewWindow(HWND parent, OnKey on_key) : on_key_(std::move(on_key)) {
    static const wchar_t* const kClass = [] {
      WNDCLASSEXW cls{};
      cls.cbSize = sizeof cls;
      cls.lpszClassName = L"TovraEngineDoubleView";
      cls.hInstance = ::GetModuleHandleW(nullptr);
      cls.lpfnWndProc = &ViewWindow::proc;
      ::RegisterClassExW(&cls);
      return cls.lpszClassName;
    }();
    hwnd = ::CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 0, 0, parent,
                             nullptr, ::GetModuleHandleW(nullptr), this);
  }
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;
  ~ViewWindow() {
    if (hwnd && ::IsWindow(hwnd)) {
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      ::DestroyWindow(hwnd);
    }
  }

  HWND hwnd = nullptr;

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ViewWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self &&
        (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYUP)) {
      const COREWEBVIEW2_KEY_EVENT_KIND kind =
          msg == WM_KEYDOWN      ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN
          : msg == WM_SYSKEYDOWN ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN
          : msg == WM_KEYUP      ? COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP
                                 : COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
      self->on_key_(kind, static_cast<UINT>(wparam), lparam);
      return 0;
    }
    if (self && msg == WM_NCDESTROY) self->hwnd = nullptr;
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  OnKey on_key_;
};

// Hands a key message to the window with the keyboard focus as the system would: sent to the
// engine double's view, whose handler raises the event at once, posted to any other; then the
// keyboard state set for it is cleared.
inline void deliver_key(HWND focus, UINT msg, UINT key, LPARAM lparam) {
  wchar_t name[64] = {};
  ::GetClassNameW(focus, name, 64);
  if (std::wstring_view(name) == L"TovraEngineDoubleView") {
    ::SendMessageW(focus, msg, key, lparam);
  } else if (focus) {
    ::PostMessageW(focus, msg, key, lparam);
  }
  BYTE none[256] = {};
  ::SetKeyboardState(none);
}

// A key typed with modifiers, sent to the window that has focus now: the view's window
// raises its accelerator event, any other gets the key message through the host's loop.
// A held key repeats with bit 30 of lParam set (the key was down already):
// https://learn.microsoft.com/windows/win32/inputdev/wm-keydown
inline void type_key(UINT key, bool control = false, bool shift = false, bool alt = false,
                     bool repeat = false) {
  BYTE keys[256] = {};
  if (control) keys[VK_CONTROL] = 0x80;
  if (shift) keys[VK_SHIFT] = 0x80;
  if (alt) keys[VK_MENU] = 0x80;
  ::SetKeyboardState(keys);
  const UINT msg = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const LPARAM lparam = 0x00000001 | (alt ? 0x20000000 : 0) | (repeat ? 0x40000000 : 0);
  deliver_key(::GetFocus(), msg, key, lparam);
}

// The release of a key, sent as type_key sends its press: WM_SYSKEYUP while Alt is held or for
// Alt itself, else WM_KEYUP, with the previous-state and transition bits set.
// https://learn.microsoft.com/windows/win32/inputdev/wm-syskeyup
inline void release_key(UINT key, bool alt = false) {
  BYTE keys[256] = {};
  if (alt && key != VK_MENU) keys[VK_MENU] = 0x80;
  ::SetKeyboardState(keys);
  const UINT msg = alt ? WM_SYSKEYUP : WM_KEYUP;
  const LPARAM lparam =
      static_cast<LPARAM>(0xC0000001U | (alt && key != VK_MENU ? 0x20000000U : 0U));
  deliver_key(::GetFocus(), msg, key, lparam);
}

}  // namespace tovra::shell::webview2::testing
