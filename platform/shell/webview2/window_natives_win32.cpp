#include "shell/webview2/window_natives_win32.h"

#include <shellscalingapi.h>

#include <string>
#include <utility>
#include <variant>

#include "os/wide_text_win32.h"

namespace tovra::shell::webview2 {
namespace {

constexpr double kDefaultDpi = 96.0;

PhysicalSize size_of(const RECT& rect) {
  return {static_cast<std::uint32_t>(rect.right > rect.left ? rect.right - rect.left : 0),
          static_cast<std::uint32_t>(rect.bottom > rect.top ? rect.bottom - rect.top : 0)};
}

bool has(DWORD style, DWORD bits) { return (style & bits) == bits; }

BOOL CALLBACK add_monitor(HMONITOR handle, HDC, LPRECT, LPARAM data) {
  auto& list = *reinterpret_cast<std::vector<Monitor>*>(data);
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!::GetMonitorInfoW(handle, &info)) return TRUE;
  Monitor monitor;
  if (info.szDevice[0] != L'\0') monitor.name = os::to_utf8(info.szDevice);
  monitor.position = {info.rcMonitor.left, info.rcMonitor.top};
  monitor.size = size_of(info.rcMonitor);
  monitor.work_position = {info.rcWork.left, info.rcWork.top};
  monitor.work_size = size_of(info.rcWork);
  UINT dpi_x = 0;
  UINT dpi_y = 0;
  if (SUCCEEDED(::GetDpiForMonitor(handle, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)) && dpi_x > 0) {
    monitor.scale_factor = dpi_x / kDefaultDpi;
  }
  monitor.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  list.push_back(std::move(monitor));
  return TRUE;
}

}  // namespace

double scale_of(HWND hwnd) {
  const UINT dpi = ::GetDpiForWindow(hwnd);
  return dpi > 0 ? dpi / kDefaultDpi : 1.0;
}

PhysicalSize client_size(HWND hwnd) {
  RECT client{};
  ::GetClientRect(hwnd, &client);
  return size_of(client);
}

PhysicalPosition outer_position(HWND hwnd) {
  RECT frame{};
  ::GetWindowRect(hwnd, &frame);
  return {frame.left, frame.top};
}

WindowValue read_field(HWND hwnd, bool fullscreen, DWORD windowed_style, WindowField field) {
  // Outside fullscreen the style is the window's own; in it, the frame is gone but the
  // decorations and buttons still count as configured.
  const auto style = [&] {
    return fullscreen ? windowed_style : static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_STYLE));
  };
  switch (field) {
    case WindowField::Title: {
      std::wstring title(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
      title.resize(static_cast<std::size_t>(
          ::GetWindowTextW(hwnd, title.data(), static_cast<int>(title.size()))));
      return os::to_utf8(title);
    }
    case WindowField::ScaleFactor:
      return scale_of(hwnd);
    case WindowField::InnerPosition: {
      POINT origin{0, 0};
      ::ClientToScreen(hwnd, &origin);
      return PhysicalPosition{origin.x, origin.y};
    }
    case WindowField::OuterPosition:
      return outer_position(hwnd);
    case WindowField::InnerSize:
      return client_size(hwnd);
    case WindowField::OuterSize: {
      RECT frame{};
      ::GetWindowRect(hwnd, &frame);
      return size_of(frame);
    }
    case WindowField::Fullscreen:
      return fullscreen;
    case WindowField::Minimized:
      return ::IsIconic(hwnd) != FALSE;
    case WindowField::Maximized:
      return ::IsZoomed(hwnd) != FALSE;
    case WindowField::Focused:
      return ::GetForegroundWindow() == hwnd;
    case WindowField::Decorated:
      return has(style(), WS_CAPTION);
    case WindowField::Resizable:
      return has(style(), WS_THICKFRAME);
    case WindowField::Maximizable:
      return has(style(), WS_MAXIMIZEBOX);
    case WindowField::Minimizable:
      return has(style(), WS_MINIMIZEBOX);
    case WindowField::Closable: {
      const UINT state = ::GetMenuState(::GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
      return state == static_cast<UINT>(-1) || (state & MF_GRAYED) == 0;
    }
    case WindowField::Visible:
      return ::IsWindowVisible(hwnd) != FALSE;
    case WindowField::Enabled:
      return ::IsWindowEnabled(hwnd) != FALSE;
    case WindowField::AlwaysOnTop:
      return (static_cast<DWORD>(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0;
    case WindowField::Theme:
      return desktop_theme();
  }
  return false;
}

WindowSnapshot read_window(HWND hwnd, bool fullscreen, DWORD windowed_style) {
  return snapshot_of(
      [&](WindowField field) { return read_field(hwnd, fullscreen, windowed_style, field); });
}

std::vector<Monitor> read_monitors() {
  std::vector<Monitor> list;
  ::EnumDisplayMonitors(nullptr, nullptr, &add_monitor, reinterpret_cast<LPARAM>(&list));
  return list;
}

std::optional<PhysicalPosition> read_cursor() {
  POINT point{};
  if (!::GetCursorPos(&point)) return std::nullopt;
  return PhysicalPosition{point.x, point.y};
}

Theme desktop_theme() {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS status = ::RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  return status == ERROR_SUCCESS && light == 0 ? Theme::Dark : Theme::Light;
}

}  // namespace tovra::shell::webview2
