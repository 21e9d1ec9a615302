#pragma once

// The window and the view follow the user's apps theme before the first page paints: the
// window's client area is erased in the theme's colour (not the class's white) and the view's
// DefaultBackgroundColor, which shows before its first document, is the same colour. Once the
// first page has loaded the view goes back to the engine's white, so that a page that sets no
// background of its own looks as it does in a browser.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller2

#include "shell/groups/window_natives.h"
#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// The window background of the theme: the dark of Windows' dark apps, or white.
COLORREF theme_window_color(Theme theme);

// Answers WM_ERASEBKGND: fills hwnd's client area on dc in the theme's colour.
LRESULT erase_in_theme(HWND hwnd, HDC dc, Theme theme);

// The view's background: the theme's colour, or the engine's white when theme is Light or
// the first page has loaded. Engines without ICoreWebView2Controller2 keep their white.
void set_view_background(ICoreWebView2Controller& controller, Theme theme);

}  // namespace tovra::shell::webview2
