#pragma once

// What the GTK menus, their items and the tray icons share: where clicks go and how a
// window is found. Items and icons hold it, so it outlives the GtkMenus that made them;
// GtkMenus clears it when it goes, and later clicks are dropped.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "shell/groups/menu/menu_natives.h"
#include "shell/gtk/menus_gtk.h"

namespace tovra::shell::gtk {

struct MenuHub {
  explicit MenuHub(std::function<std::vector<MenuWindow*>()> windows)
      : windows_of(std::move(windows)) {}

  std::vector<MenuWindow*> windows() const {
    return windows_of ? windows_of() : std::vector<MenuWindow*>();
  }
  MenuWindow* find(std::string_view label) const {
    for (MenuWindow* window : windows()) {
      if (window->label == label) return window;
    }
    return nullptr;
  }

  menu::MenuEvents* events = nullptr;
  std::function<std::vector<MenuWindow*>()> windows_of;
  // Every GTK item on show, by the node it shows (a node may be on show many times): a change
  // of a node's own fields goes to these instead of a new menu bar. An item leaves when it
  // is finalised.
  std::unordered_multimap<const menu::Node*, GtkWidget*> shown;
};

// Builds the items of menu into shell (a GtkMenuBar or GtkMenu); their clicks act in window.
GtkWidget* build_menu_shell(GtkWidget* shell, const menu::Node& menu, const std::string& window,
                            GtkAccelGroup* accel_group, const std::shared_ptr<MenuHub>& hub);

// A StatusNotifierItem for settings; fails when no notification area is on the session bus.
Result<std::unique_ptr<menu::TrayIcon>> make_tray(const std::shared_ptr<MenuHub>& hub,
                                                  const std::string& identifier,
                                                  const Image& default_icon,
                                                  const menu::TraySettings& settings);

}  // namespace tovra::shell::gtk
