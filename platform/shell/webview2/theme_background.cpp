#include "shell/webview2/theme_background.h"

#include <dwmapi.h>

#include <cwchar>

#include "shell/webview2/com.h"

namespace tovra::shell::webview2 {
namespace {

// The attribute's number from Windows 10 20H1 on, and the one builds before it answered to.
// https://learn.microsoft.com/windows/win32/api/dwmapi/ne-dwmapi-dwmwindowattribute
constexpr DWORD kImmersiveDarkMode = 20;
constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;

}  // namespace

COLORREF theme_window_color(Theme theme) {
  return theme == Theme::Dark ? RGB(0x20, 0x20, 0x20) : RGB(0xff, 0xff, 0xff);
}

LRESULT erase_in_theme(HWND hwnd, HDC dc, Theme theme) {
  RECT client{};
  ::GetClientRect(hwnd, &client);
  // The DC's own brush: nothing to create or free.
  const COLORREF before = ::SetDCBrushColor(dc, theme_window_color(theme));
  ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(DC_BRUSH)));
  ::SetDCBrushColor(dc, before);
  return 1;  // erased
}

void set_view_background(ICoreWebView2Controller& controller, Theme theme) {
  Com<ICoreWebView2Controller2> controller2;
  if (FAILED(controller.QueryInterface(IID_ICoreWebView2Controller2,
                                       reinterpret_cast<void**>(controller2.put()))) ||
      !controller2) {
    return;
  }
  const COLORREF color = theme_window_color(theme);
  controller2->put_DefaultBackgroundColor(
      COREWEBVIEW2_COLOR{255, GetRValue(color), GetGValue(color), GetBValue(color)});
}

void announce_view_background(Theme theme) {
  const COLORREF color = theme_window_color(theme);
  wchar_t text[9];
  std::swprintf(text, 9, L"FF%02X%02X%02X", GetRValue(color), GetGValue(color), GetBValue(color));
  ::SetEnvironmentVariableW(L"WEBVIEW2_DEFAULT_BACKGROUND_COLOR", text);
}

void set_title_bar_theme(HWND hwnd, Theme theme) {
  const BOOL dark = theme == Theme::Dark ? TRUE : FALSE;
  if (FAILED(::DwmSetWindowAttribute(hwnd, kImmersiveDarkMode, &dark, sizeof dark))) {
    ::DwmSetWindowAttribute(hwnd, kImmersiveDarkModeBefore20H1, &dark, sizeof dark);
  }
}

}  // namespace tovra::shell::webview2
