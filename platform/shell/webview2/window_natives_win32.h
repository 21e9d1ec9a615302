#pragma once

// The window and desktop facts the window group reads, from Win32. With per-monitor DPI
// awareness every rectangle Win32 gives is in physical pixels already.

#include <windows.h>

#include <optional>
#include <vector>

#include "shell/groups/window_natives.h"

namespace tovra::shell::webview2 {

// windowed_style is the style the window has outside fullscreen, where its frame is gone
// but its decorations and buttons still count as configured.
WindowSnapshot read_window(HWND hwnd, bool fullscreen, DWORD windowed_style);

// One fact of the window, read with the one Win32 call that answers it.
WindowValue read_field(HWND hwnd, bool fullscreen, DWORD windowed_style, WindowField field);

std::vector<Monitor> read_monitors();

std::optional<PhysicalPosition> read_cursor();

// The apps' theme the user chose in Settings (AppsUseLightTheme); light when it is not set.
Theme desktop_theme();

double scale_of(HWND hwnd);

PhysicalSize client_size(HWND hwnd);

PhysicalPosition outer_position(HWND hwnd);

}  // namespace tovra::shell::webview2
