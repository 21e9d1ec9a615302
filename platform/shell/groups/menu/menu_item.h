#pragma once

// The menu tree that pages build: menus, submenus and their items, as plain data that every
// backend renders in its own toolkit. A node may sit in several menus at once (the same
// "Copy" item in a menu bar and a context menu); the store below keeps the tree free of
// cycles, so shared ownership never leaks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"
#include "shell/groups/menu/accelerator.h"

namespace tovra::shell::menu {

// The kinds as pages name them.
enum class ItemKind { Menu, Submenu, Normal, Check, Icon, Predefined };

// Items that act by themselves, without a round trip to the page.
enum class Predefined {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  About,
  Services,
  BringAllToFront,
};

std::string_view kind_name(ItemKind kind);
std::optional<ItemKind> kind_named(std::string_view name);
// Names in snake case: "copy", "select_all", "close_window", ...
std::optional<Predefined> predefined_named(std::string_view name);
// The text an item of this kind shows when the page gives none.
std::string_view default_text(Predefined item);

struct Node {
  ItemKind kind = ItemKind::Normal;
  std::string owner;  // the label of the window whose page made it: a click is reported there
  std::string id;     // the page's own id: what a click reports
  std::string text;
  bool enabled = true;
  bool checked = false;  // Check items
  std::optional<Accelerator> accelerator;
  std::string accelerator_text;  // as the page wrote it
  // Icon items: the picture at the size menus show it, shared by every item that shows the
  // same picture (MenuService::menu_icon).
  std::shared_ptr<const Image> icon;
  Predefined predefined = Predefined::Separator;
  std::vector<std::shared_ptr<Node>> items;  // Menu and Submenu

  bool is_container() const noexcept { return kind == ItemKind::Menu || kind == ItemKind::Submenu; }
};

using NodePtr = std::shared_ptr<Node>;

}  // namespace tovra::shell::menu
