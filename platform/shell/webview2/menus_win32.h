#pragma once

// Menus on Windows: an HMENU menu bar on each window, context menus with TrackPopupMenu,
// accelerator tables, and tray icons with Shell_NotifyIconW. UI thread only.

// clang-format off
#include <windows.h>
// clang-format on

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"
#include "shell/groups/menu/menu_natives.h"
#include "shell/webview2/accelerator_keys.h"

namespace tovra::shell::webview2 {

// The parts of a window that menus use.
struct MenuWindow {
  std::string label;
  HWND hwnd = nullptr;
  // Runs an editing command ("copy", "cut", "paste", "selectAll", "undo", "redo") in the
  // window's web view.
  std::function<void(std::string_view command)> edit;
};

// The virtual key and ACCEL flags (FVIRTKEY and modifiers) of an accelerator; false when
// Windows has no such key or the accelerator needs the logo key, which tables cannot hold.
bool win32_accelerator(const menu::Accelerator& accelerator, WORD& key, BYTE& flags);

// The text a menu item shows for an accelerator, after a tab: "Ctrl+Shift+K".
std::wstring accelerator_label(const menu::Accelerator& accelerator);

class Win32Menus final : public menu::MenuNatives {
 public:
  using Windows = std::function<std::vector<MenuWindow*>()>;

  // product_name titles the about box; default_icon is a tray icon's when the page gives none.
  Win32Menus(Windows windows, std::string product_name, const Image& default_icon);
  ~Win32Menus() override;
  Win32Menus(const Win32Menus&) = delete;
  Win32Menus& operator=(const Win32Menus&) = delete;

  void set_events(menu::MenuEvents* events) override;
  void show_menu_bars(const std::map<std::string, menu::NodePtr, std::less<>>& window_menus,
                      const menu::NodePtr& app_menu) override;
  Status popup(std::string_view label, const menu::NodePtr& menu,
               std::optional<menu::Point> at) override;
  Result<std::unique_ptr<menu::TrayIcon>> add_tray(const menu::TraySettings& settings) override;

  // A WM_COMMAND that hwnd received: true when it was one of its menu bar's items (chosen
  // or reached by an accelerator), which has then acted.
  bool command(HWND hwnd, WPARAM wparam);
  // Turns a key message for a window with a menu bar into its accelerator's WM_COMMAND;
  // true when it did, and the message is not to be dispatched.
  bool translate(MSG& msg);
  // A key pressed in the window's web view that is an accelerator of its menu bar: the
  // WM_COMMAND id to post, and the editing command of a predefined Edit item (else empty).
  struct KeyCommand {
    WORD id = 0;
    std::string_view edit;
  };
  std::optional<KeyCommand> key_command(HWND hwnd, const KeyChord& chord) const;
  // The window has gone: its bar and accelerator table go with it.
  void window_gone(HWND hwnd);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::shell::webview2
