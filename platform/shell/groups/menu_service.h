#pragma once

// The state behind the menu and tray groups: what each window's page has made, the menu bars
// on show, the tray icons, and where a user's choice is reported. Everything a page made
// goes when the page does (it navigates away or its window closes). UI thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/bridge/bridge.h"
#include "shell/bridge/invoke.h"
#include "shell/groups/menu/menu_natives.h"
#include "shell/groups/menu/menu_store.h"
#include "shell/groups/resource_table.h"

namespace tovra::shell {

// The events a page hears, with their payloads:
//   kMenuEvent  {"id": the chosen item's id}
//   kTrayEvent  {"id": the icon's id, "rid": its number, "type": "Click",
//                "button": "Left" | "Middle" | "Right", "position": {x, y} or null}
inline constexpr std::string_view kMenuEvent = "tovra://menu-event";
inline constexpr std::string_view kTrayEvent = "tovra://tray-event";

class MenuService final : public menu::MenuEvents {
 public:
  // Sends an event to the page of a window.
  using Emit =
      std::function<void(const std::string& window, std::string_view event, const Json& payload)>;
  // The image that the page of window holds under a number, shared with its table.
  using FindImage = std::function<Result<std::shared_ptr<const Image>>(const std::string& window,
                                                                       std::uint32_t rid)>;

  // The longest side of an item's icon as kept: menus show icons at 16 pixels, 32 on a
  // screen at twice the scale.
  static constexpr std::uint32_t kMenuIconSide = 32;

  // A tray icon as the window's resource table holds it: closing its number removes it.
  struct Tray final : Resource {
    menu::TraySettings settings;
    std::unique_ptr<menu::TrayIcon> icon;
  };
  struct Page {
    Page(ResourceTable& table, menu::Limits limits) : store(table, limits) {}
    menu::MenuStore store;
    std::map<ResourceId, std::weak_ptr<Tray>> trays;  // the table holds them
  };

  // natives and resources must outlive the service.
  MenuService(menu::MenuNatives& natives, Emit emit, WindowResources& resources,
              FindImage find_image, menu::Limits limits = {});
  ~MenuService() override;
  MenuService(const MenuService&) = delete;
  MenuService& operator=(const MenuService&) = delete;

  Page& page(const std::string& window);
  // The page of window has gone: its menus leave the menu bars, its icons the tray.
  void page_gone(std::string_view window);

  Result<std::shared_ptr<const Image>> image(const std::string& window, std::uint32_t rid) const;
  // The image under rid made to fit kMenuIconSide: one copy per picture, whichever items
  // and windows show it, so that a large picture placed many times costs one small copy.
  Result<std::shared_ptr<const Image>> menu_icon(const std::string& window, std::uint32_t rid);
  // Shows the menu bars and tray icons as the model now has them.
  void refresh();
  // Shows a change of the item's own fields, in place where the backend can.
  void item_changed(const menu::Node& item);

  menu::MenuNatives& natives() noexcept { return natives_; }
  std::map<std::string, menu::NodePtr, std::less<>>& window_menus() noexcept {
    return window_menus_;
  }
  menu::NodePtr& app_menu() noexcept { return app_menu_; }

  void item_chosen(const menu::Node& item) override;
  void tray_clicked(const menu::TrayIcon& icon, std::string_view button,
                    std::optional<menu::Point> at) override;

 private:
  menu::MenuNatives& natives_;
  Emit emit_;
  WindowResources& resources_;
  FindImage find_image_;
  menu::Limits limits_;
  std::map<std::string, Page, std::less<>> pages_;
  std::map<std::string, menu::NodePtr, std::less<>> window_menus_;
  menu::NodePtr app_menu_;
  // The menu-size copies, by the picture they were made from; the picture is held weakly
  // too, so an address reused by a later picture is not taken for the old one.
  struct MenuIcon {
    std::weak_ptr<const Image> picture;
    std::weak_ptr<const Image> icon;
  };
  std::map<const Image*, MenuIcon> menu_icons_;

  void refresh_trays();
};

// Registers the group "menu"; service must outlive the bridge.
Status add_menu_group(CommandBridge& bridge, MenuService& service);
// Registers the group "tray"; service must outlive the bridge.
Status add_tray_group(CommandBridge& bridge, MenuService& service);

}  // namespace tovra::shell
