#pragma once

// The little a backend does for the menu and tray groups: show menu bars, pop a menu up,
// put icons in the notification area. Everything else (the tree, its checks, who made
// what, which events go where) lives above, in MenuService. Calls come on the UI thread.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/groups/menu/menu_item.h"

namespace tovra::shell::menu {

// A point in a window's logical pixels, from its top-left corner.
struct Point {
  double x = 0;
  double y = 0;
};

// One tray icon as the page has set it up.
struct TraySettings {
  std::string id;
  std::string owner;  // the label of the window whose page made it
  std::optional<Image> icon;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  bool visible = true;
  bool menu_on_left_click = true;
  NodePtr menu;
  std::optional<std::string> temp_dir;  // where icon files go; the system's when not set
};

// A tray icon on screen; it leaves the screen when destroyed.
class TrayIcon {
 public:
  TrayIcon() = default;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  virtual ~TrayIcon() = default;

  // Shows settings (the icon, texts, the menu as it is now).
  virtual Status update(const TraySettings& settings) = 0;
};

// What a user did, as the backend reports it.
class MenuEvents {
 public:
  MenuEvents() = default;
  MenuEvents(const MenuEvents&) = delete;
  MenuEvents& operator=(const MenuEvents&) = delete;
  virtual ~MenuEvents() = default;

  // An item that is not predefined was chosen (predefined ones act in the backend).
  virtual void item_chosen(const Node& item) = 0;
  // A tray icon was clicked; button is "Left", "Middle" or "Right".
  virtual void tray_clicked(const TrayIcon& icon, std::string_view button,
                            std::optional<Point> at) = 0;
};

class MenuNatives {
 public:
  MenuNatives() = default;
  MenuNatives(const MenuNatives&) = delete;
  MenuNatives& operator=(const MenuNatives&) = delete;
  virtual ~MenuNatives() = default;

  // Where user actions go; set once, before any other call.
  virtual void set_events(MenuEvents* events) = 0;
  // Shows each window's menu bar: its own menu from window_menus, else app_menu, else none.
  // Called again after every change to a menu on show.
  virtual void show_menu_bars(const std::map<std::string, NodePtr, std::less<>>& window_menus,
                              const NodePtr& app_menu) = 0;
  // The item's own fields (text, enabled, checked, icon) changed, not the tree: shows the
  // change wherever the item is on show. False when this backend cannot; the menu bars are
  // then shown anew.
  virtual bool show_item_change(const Node& item) {
    static_cast<void>(item);
    return false;
  }
  // Pops menu up over the window at a point, or at the mouse pointer.
  virtual Status popup(std::string_view window, const NodePtr& menu, std::optional<Point> at) = 0;
  // Puts an icon in the notification area; fails when the desktop has none.
  virtual Result<std::unique_ptr<TrayIcon>> add_tray(const TraySettings& settings) = 0;
};

}  // namespace tovra::shell::menu
