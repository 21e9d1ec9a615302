#pragma once

// What the process settles with Windows before its first window: DPI awareness and the
// application user model id that groups its taskbar button with its shortcut.

#include <string_view>

namespace tovra::shell::webview2 {

// Per-monitor DPI awareness (version 2 where Windows has it, else version 1, else system
// awareness). The manifest says nothing of DPI, so the process asks for it here. False when
// every call was refused and the process is not aware.
bool make_process_dpi_aware();

// The id the setup program stamps on the shortcut (the application's identifier); without
// it Windows and the engine make one up, and the taskbar button stands apart from a pinned
// shortcut.
bool set_app_user_model_id(std::string_view identifier);

}  // namespace tovra::shell::webview2
