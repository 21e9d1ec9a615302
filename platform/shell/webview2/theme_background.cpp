#include "shell/webview2/theme_background.h"

#include "shell/webview2/com.h"

namespace tovra::shell::webview2 {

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

}  // namespace tovra::shell::webview2
