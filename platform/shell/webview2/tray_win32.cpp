// Tray icons in the notification area with Shell_NotifyIconW. Each icon has a hidden window
// of its own for the shell's callbacks, so the icon needs nothing of the program's windows.

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cwchar>
#include <utility>

#include "os/wide_text_win32.h"
#include "shell/groups/image_rules.h"
#include "shell/webview2/menu_hub_win32.h"
#include "shell/webview2/window_icon.h"

namespace tovra::shell::webview2 {
namespace {

constexpr UINT kTrayCallback = WM_APP + 2;
constexpr UINT kIconId = 1;
constexpr const wchar_t* kTrayClass = L"TovraDesktopTray";

class Win32Tray final : public menu::TrayIcon {
 public:
  Win32Tray(std::shared_ptr<MenuHub> hub, const Image& default_icon)
      : hub_(std::move(hub)), default_icon_(default_icon) {}

  ~Win32Tray() override {
    if (added_) {
      NOTIFYICONDATAW data = base();
      ::Shell_NotifyIconW(NIM_DELETE, &data);
    }
    if (hwnd_) {
      ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      ::DestroyWindow(hwnd_);
    }
  }
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  Status start(const menu::TraySettings& settings) {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &Win32Tray::window_proc;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.lpszClassName = kTrayClass;
    if (!::RegisterClassExW(&cls) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return fail("the tray icon's window class could not be registered");
    }
    // A hidden top-level window, not a message-only one: only those hear the shell's
    // "TaskbarCreated" when Explorer restarts.
    hwnd_ = ::CreateWindowExW(0, kTrayClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              cls.hInstance, this);
    if (!hwnd_) return fail("the tray icon's window could not be created");
    taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    settings_ = settings;
    if (!show(NIM_ADD))
      return fail("this desktop has no notification area (the shell did not take the icon)");
    added_ = true;
    return {};
  }

  Status update(const menu::TraySettings& settings) override {
    settings_ = settings;
    if (!show(added_ ? NIM_MODIFY : NIM_ADD)) {
      return fail("the notification area did not take the tray icon's change");
    }
    added_ = true;
    return {};
  }

 private:
  NOTIFYICONDATAW base() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd_;
    data.uID = kIconId;
    return data;
  }

  // Puts the settings on screen; the title has no place in this notification area.
  bool show(DWORD action) {
    const Image& image =
        settings_.icon && !settings_.icon->empty() ? *settings_.icon : default_icon_;
    // A new icon only for a new picture (or a new small-icon size); a change of text or
    // menu keeps the one on show.
    const int side = ::GetSystemMetrics(SM_CXSMICON);
    OwnedIcon made;
    const bool same = icon_ && side == icon_side_ && image.width == shown_.width &&
                      image.height == shown_.height && image.rgba == shown_.rgba;
    if (!same) made = make_icon(scale_to_fit(image, static_cast<std::uint32_t>(side)), side);
    HICON icon = same ? icon_.get() : made.get();
    NOTIFYICONDATAW data = base();
    data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_STATE | (icon ? NIF_ICON : 0U);
    data.uCallbackMessage = kTrayCallback;
    data.hIcon = icon;
    if (settings_.tooltip) {
      auto tip = os::to_wide(*settings_.tooltip);
      if (tip) std::wcsncpy(data.szTip, tip->c_str(), std::size(data.szTip) - 1);
    }
    data.dwStateMask = NIS_HIDDEN;
    data.dwState = settings_.visible ? 0 : NIS_HIDDEN;
    if (!::Shell_NotifyIconW(action, &data)) return false;
    if (!same) {
      icon_ = std::move(made);  // the shell copies it, but keep it until the next one is shown
      icon_side_ = side;
      shown_ = image;
    }
    return true;
  }

  void clicked(UINT mouse_message) {
    const char* button = nullptr;
    switch (mouse_message) {
      case WM_LBUTTONUP:
        button = "Left";
        break;
      case WM_MBUTTONUP:
        button = "Middle";
        break;
      case WM_RBUTTONUP:
        button = "Right";
        break;
      default:
        return;
    }
    POINT at{};
    ::GetCursorPos(&at);
    // The icon may go while its menu is open (the page removes it): after the click is
    // reported, only what is kept in locals is used.
    std::shared_ptr<MenuHub> hub = hub_;
    menu::NodePtr menu = settings_.menu;
    const std::string owner = settings_.owner;
    const bool show_menu =
        menu && (mouse_message == WM_RBUTTONUP ||
                 (mouse_message == WM_LBUTTONUP && settings_.menu_on_left_click));
    HWND hwnd = hwnd_;
    if (hub->events) {
      hub->events->tray_clicked(*this, button,
                                menu::Point{static_cast<double>(at.x), static_cast<double>(at.y)});
    }
    if (!show_menu) return;
    BuiltMenu built(*menu, false);
    // The menu closes when the user clicks elsewhere only if its owner is in front.
    ::SetForegroundWindow(hwnd);
    menu::NodePtr chosen = track_popup(hwnd, built, at);
    ::PostMessageW(hwnd, WM_NULL, 0, 0);
    if (chosen) hub->choose(chosen, owner);
  }

  static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Tray*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == kTrayCallback) {
      self->clicked(static_cast<UINT>(LOWORD(lparam)));
      return 0;
    }
    if (self && msg == self->taskbar_created_ && msg != 0) {
      // Explorer restarted: its notification area starts empty.
      self->added_ = self->show(NIM_ADD);
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  }

  std::shared_ptr<MenuHub> hub_;
  Image default_icon_;
  menu::TraySettings settings_;
  HWND hwnd_ = nullptr;
  UINT taskbar_created_ = 0;
  OwnedIcon icon_;
  int icon_side_ = 0;
  Image shown_;  // the picture icon_ was made from
  bool added_ = false;
};

}  // namespace

Result<std::unique_ptr<menu::TrayIcon>> make_tray(const std::shared_ptr<MenuHub>& hub,
                                                  const Image& default_icon,
                                                  const menu::TraySettings& settings) {
  auto icon = std::make_unique<Win32Tray>(hub, default_icon);
  if (auto started = icon->start(settings); !started) return fail(started.error().message);
  return std::unique_ptr<menu::TrayIcon>(std::move(icon));
}

}  // namespace tovra::shell::webview2
