/*
 * Shows a balloon by giving each notice a hidden message-only window and a notification icon tied
 * to it. The call returns at once; notice_proc later takes icon and window away, on a balloon
 * event or when the timer runs out. Both arrive as window messages, so the calling thread must
 * keep running a message loop.
 */
#include "shell/webview2/download_notice.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cwchar>

namespace tovra::shell::webview2 {
namespace {

constexpr const wchar_t* kNoticeClass = L"TovraDesktopNotice";
constexpr UINT kNoticeCallback = WM_APP + 3;
// One id is enough for all notices: the shell tells icons apart by window and id together, and
// each notice has its own window.
constexpr UINT kIconId = 1;
constexpr UINT_PTR kGoneTimerId = 1;
// The balloon's own time out, and more: the icon never stays when the shell says nothing (quiet
// hours, a balloon that never showed).
constexpr UINT kGoneAfterMs = 30000;

// The icon goes first, while the window that identifies it still exists. Destroying the window
// also ends a timer still running on it.
void remove_icon(HWND hwnd) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd;
  data.uID = kIconId;
  ::Shell_NotifyIconW(NIM_DELETE, &data);
  ::DestroyWindow(hwnd);
}

LRESULT CALLBACK notice_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == kNoticeCallback) {
    // NOTIFYICON_VERSION_4: the event is LOWORD(lparam).
    switch (LOWORD(lparam)) {
      case NIN_BALLOONTIMEOUT:
      case NIN_BALLOONUSERCLICK:
      case NIN_BALLOONHIDE:
        remove_icon(hwnd);
        return 0;
      default:
        return 0;
    }
  }
  if (msg == WM_TIMER && wparam == kGoneTimerId) {
    remove_icon(hwnd);
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

template <std::size_t N>
void copy_cut(wchar_t (&to)[N], const std::wstring& from) {
  // wcsncpy writes no terminator when the text fills the space, so the last place is set by hand:
  // a 64-character field keeps at most 63 characters of the text.
  std::wcsncpy(to, from.c_str(), N - 1);
  to[N - 1] = L'\0';
}

}  // namespace

void show_download_notice(HWND owner, const std::wstring& title,
                          const std::wstring& words) noexcept {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = &notice_proc;
  cls.hInstance = ::GetModuleHandleW(nullptr);
  cls.lpszClassName = kNoticeClass;
  // The class stays registered after the first notice, so a later one finds it there and goes on.
  if (!::RegisterClassExW(&cls) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return;
  HWND hwnd = ::CreateWindowExW(0, kNoticeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                cls.hInstance, nullptr);
  if (!hwnd) return;
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd;
  data.uID = kIconId;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE | NIF_INFO;
  data.uCallbackMessage = kNoticeCallback;
  HICON icon = nullptr;
  if (owner && ::IsWindow(owner)) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): WM_GETICON answers with the handle as its result
    icon = reinterpret_cast<HICON>(::SendMessageW(owner, WM_GETICON, ICON_SMALL, 0));
  }
  // Without an owner, or with one that has no small icon, the stock application icon stands in.
  data.hIcon = icon ? icon : ::LoadIconW(nullptr, IDI_APPLICATION);
  copy_cut(data.szTip, title);
  copy_cut(data.szInfoTitle, title);
  copy_cut(data.szInfo, words);
  data.dwInfoFlags = NIIF_INFO | NIIF_RESPECT_QUIET_TIME;
  if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
    ::DestroyWindow(hwnd);
    return;
  }
  // Set after NIM_ADD, as it applies to an existing icon. notice_proc relies on this version when
  // it reads the event from the low word of lparam.
  data.uVersion = NOTIFYICON_VERSION_4;
  ::Shell_NotifyIconW(NIM_SETVERSION, &data);
  ::SetTimer(hwnd, kGoneTimerId, kGoneAfterMs, nullptr);
}

}  // namespace tovra::shell::webview2
