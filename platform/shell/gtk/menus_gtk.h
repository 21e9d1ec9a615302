#pragma once

// Menus on GTK: a GtkMenuBar above each window's web view, context menus, accelerators, and
// tray icons through libayatana-appindicator (a StatusNotifierItem on the session bus).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"
#include "shell/groups/menu/menu_natives.h"

namespace tovra::shell::gtk {

// The parts of a window that menus use.
struct MenuWindow {
  std::string label;
  GtkWindow* window = nullptr;
  GtkBox* box = nullptr;  // holds the menu bar (first) and the web view
  WebKitWebView* view = nullptr;
};

// The GDK key value and modifier mask of an accelerator; false when GTK has no such key.
bool gdk_accelerator(const menu::Accelerator& accelerator, guint& key, GdkModifierType& mods);

class GtkMenus final : public menu::MenuNatives {
 public:
  using Windows = std::function<std::vector<MenuWindow*>()>;

  // identifier names the tray icons on the bus; default_icon is the icon of a tray icon
  // that the page gives none. default_icon outlives the menus: it is kept by reference, since
  // a copy would hold its pixels for the whole run for a tray icon that may never come.
  GtkMenus(Windows windows, std::string identifier, const Image& default_icon);
  ~GtkMenus() override;
  GtkMenus(const GtkMenus&) = delete;
  GtkMenus& operator=(const GtkMenus&) = delete;

  void set_events(menu::MenuEvents* events) override;
  void show_menu_bars(const std::map<std::string, menu::NodePtr, std::less<>>& window_menus,
                      const menu::NodePtr& app_menu) override;
  bool show_item_change(const menu::Node& item) override;
  Status popup(std::string_view label, const menu::NodePtr& menu,
               std::optional<menu::Point> at) override;
  Result<std::unique_ptr<menu::TrayIcon>> add_tray(const menu::TraySettings& settings) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Windows windows_;
};

}  // namespace tovra::shell::gtk
