#pragma once

// The window and the view follow the user's apps theme from the first frame on: the window's
// client area is erased in the theme's colour (not the class's white), its title bar is dark on a
// dark desktop, and the view's DefaultBackgroundColor, which shows before its first document and
// between documents, is the same colour. The engine takes that colour from the process
// environment when the view is made, before it draws anything; set through the controller only,
// a white frame could show first. It stays the theme's after the first page (going back to white
// then would flash on a dark desktop), and follows the theme when it changes.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller2
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controlleroptions3

#include "shell/groups/window_natives.h"
#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// The window background of the theme: the dark of Windows' dark apps, or white.
COLORREF theme_window_color(Theme theme);

// Answers WM_ERASEBKGND: fills hwnd's client area on dc in the theme's colour.
LRESULT erase_in_theme(HWND hwnd, HDC dc, Theme theme);

// The view's background: the theme's colour. Engines without ICoreWebView2Controller2 keep their
// white.
void set_view_background(ICoreWebView2Controller& controller, Theme theme);

// The colour views made from now on start with, before their controller exists: the engine reads
// WEBVIEW2_DEFAULT_BACKGROUND_COLOR ("AARRGGBB" in hex) from the process environment.
void announce_view_background(Theme theme);

// hwnd's title bar in the theme: dark on a dark desktop (DWMWA_USE_IMMERSIVE_DARK_MODE).
void set_title_bar_theme(HWND hwnd, Theme theme);

}  // namespace tovra::shell::webview2
