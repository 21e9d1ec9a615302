#include "shell/webview2/process_setup.h"

// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on

#include "os/wide_text_win32.h"

namespace tovra::shell::webview2 {

// https://learn.microsoft.com/windows/win32/hidpi/setting-the-default-dpi-awareness-for-a-process
bool make_process_dpi_aware() {
  if (::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return true;
  // Already set for the process (by an earlier call): whatever it is stays.
  if (::GetLastError() == ERROR_ACCESS_DENIED) return true;
  // Windows 10 before 1703 knows no version 2.
  if (::SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return true;
  return ::SetProcessDPIAware() != FALSE;
}

// https://learn.microsoft.com/windows/win32/shell/appids
bool set_app_user_model_id(std::string_view identifier) {
  auto id = os::to_wide(identifier);
  return id && !id->empty() && SUCCEEDED(::SetCurrentProcessExplicitAppUserModelID(id->c_str()));
}

}  // namespace tovra::shell::webview2
