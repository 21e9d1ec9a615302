#pragma once

// What one page has made, by number: menus, submenus, items (and, in the tray group, tray
// icons, which take their numbers from here too). Every change to a menu's items is
// checked here: stale numbers, a menu used as an item, cycles of submenus, and the limits
// that keep a page from building a menu no one could use.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "base/result.h"
#include "shell/groups/menu/menu_item.h"
#include "shell/groups/resource_table.h"

namespace tovra::shell::menu {

using shell::Resource;
using shell::ResourceId;
using shell::ResourceTable;

struct Limits {
  std::size_t items_per_menu = 1000;
  std::size_t depth = 16;         // nested submenus, the top menu counting as one
  std::size_t resources = 10000;  // numbers a page holds at once
  // Entries a page's menus show, counting an item once for every place it appears: an item
  // may sit in many menus, so a few numbers can stand for a tree too large to build.
  std::size_t entries = 10000;
};

// A node as the window's resource table holds it.
struct MenuResource final : Resource {
  explicit MenuResource(NodePtr held) : node(std::move(held)) {}
  NodePtr node;
};

class MenuStore {
 public:
  // table is the window's resource table; it must outlive the store.
  explicit MenuStore(ResourceTable& table, Limits limits = {}) : table_(table), limits_(limits) {}
  // The page has gone: the numbers it still holds leave the table.
  ~MenuStore();
  MenuStore(const MenuStore&) = delete;
  MenuStore& operator=(const MenuStore&) = delete;

  // Holds resource under a new number of the window's table, within the page's limit.
  Result<ResourceId> hold(std::shared_ptr<Resource> resource);
  Result<ResourceId> add(NodePtr node);
  // The node under rid; the error names the number as stale.
  Result<NodePtr> get(ResourceId rid) const;
  // The node under rid, which must be a menu or a submenu.
  Result<NodePtr> container(ResourceId rid) const;
  // The number under which node is held, if it still is.
  std::optional<ResourceId> number_of(const Node& node) const;

  // Puts items into the menu under menu_rid at position (the end when nothing or past the
  // end). All or nothing: on an error the menu is unchanged.
  Status insert(ResourceId menu_rid, std::span<const ResourceId> items,
                std::optional<std::size_t> position);
  // Takes item out of the menu; an item that is not in it is an error.
  Status remove(ResourceId menu_rid, ResourceId item_rid);
  // Takes the item at position out of the menu and returns it; nothing when position is
  // past the end.
  Result<NodePtr> remove_at(ResourceId menu_rid, std::size_t position);

  // Frees the number (also done by the resources group's close); menus that hold the node
  // keep it.
  bool close(ResourceId rid);
  const Limits& limits() const noexcept { return limits_; }

 private:
  // Whether the page's menus, as they are now, stay within the limit of entries.
  Status check_entries() const;

  ResourceTable& table_;
  Limits limits_;
  std::set<ResourceId> mine_;
  std::map<const Node*, ResourceId> numbers_;
};

// Searches menu and its submenus for an item whose id is id: a menu's own items before
// those of its submenus.
NodePtr find_by_id(const Node& menu, std::string_view id);

// Levels of menus from node down to its deepest item: 1 for a menu of plain items.
std::size_t depth_of(const Node& node);

// The entries showing node builds: every item below it, once for each place it appears.
// Stops counting past cap (the answer is then cap + 1), so a huge tree costs no more than
// its distinct nodes.
std::size_t entries_of(const Node& node, std::size_t cap);

}  // namespace tovra::shell::menu
