#include "shell/groups/menu/menu_store.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tovra::shell::menu {
namespace {

std::string numbered(ResourceId rid) { return std::to_string(rid); }

// Walks of the menu graph. An item may sit in many menus, so the same node can be met along
// many paths: each walk remembers what it has seen, which keeps it linear in the nodes.
class Walk {
 public:
  // Whether target is node or lies anywhere below it.
  bool reaches(const Node& node, const Node* target) {
    if (&node == target) return true;
    if (!seen_.insert(&node).second) return false;
    return std::any_of(node.items.begin(), node.items.end(),
                       [&](const NodePtr& child) { return reaches(*child, target); });
  }

  // Levels of menus from node down to its deepest item: 1 for a menu of plain items.
  std::size_t depth(const Node& node) {
    if (!node.is_container()) return 0;
    if (auto it = depths_.find(&node); it != depths_.end()) return it->second;
    std::size_t deepest = 0;
    for (const NodePtr& child : node.items) deepest = std::max(deepest, depth(*child));
    return depths_[&node] = deepest + 1;
  }

  // Entries below node, stopping past cap: every item once for each place it appears.
  std::size_t entries(const Node& node, std::size_t cap) {
    if (auto it = entries_.find(&node); it != entries_.end()) return it->second;
    std::size_t total = 0;
    for (const NodePtr& child : node.items) {
      total += 1 + (child->is_container() ? entries(*child, cap) : 0);
      if (total > cap) {
        total = cap + 1;
        break;
      }
    }
    return entries_[&node] = total;
  }

  // The most levels from node down to target, or nothing when target is not below it.
  std::optional<std::size_t> levels_to(const Node& node, const Node* target) {
    if (&node == target) return 0;
    if (auto it = levels_.find(&node); it != levels_.end()) return it->second;
    std::optional<std::size_t> most;
    for (const NodePtr& child : node.items) {
      if (!child->is_container()) continue;
      if (auto below = levels_to(*child, target)) most = std::max(most.value_or(0), *below + 1);
    }
    levels_[&node] = most;
    return most;
  }

 private:
  std::set<const Node*> seen_;
  std::map<const Node*, std::size_t> depths_;
  std::map<const Node*, std::size_t> entries_;
  std::map<const Node*, std::optional<std::size_t>> levels_;
};

}  // namespace

std::size_t depth_of(const Node& node) { return Walk().depth(node); }

std::size_t entries_of(const Node& node, std::size_t cap) { return Walk().entries(node, cap); }

NodePtr find_by_id(const Node& menu, std::string_view id) {
  std::set<const Node*> seen;
  std::vector<const Node*> todo{&menu};
  while (!todo.empty()) {
    const Node* next = todo.back();
    todo.pop_back();
    if (!seen.insert(next).second) continue;
    // A menu's own items first, then its submenus in menu order (they go on the stack last
    // to first).
    for (const NodePtr& item : next->items) {
      if (item->id == id) return item;
    }
    for (std::size_t i = next->items.size(); i-- > 0;) {
      if (next->items[i]->is_container()) todo.push_back(next->items[i].get());
    }
  }
  return nullptr;
}

MenuStore::~MenuStore() {
  for (ResourceId rid : mine_) static_cast<void>(table_.close(rid));
}

Result<ResourceId> MenuStore::hold(std::shared_ptr<Resource> resource) {
  if (mine_.size() >= limits_.resources) {
    // Numbers that the resources group closed no longer count.
    std::erase_if(mine_, [this](ResourceId rid) { return !table_.get<Resource>(rid, "").ok(); });
    if (mine_.size() >= limits_.resources) {
      return fail("a page may hold at most " + std::to_string(limits_.resources) +
                  " menus, menu items and tray icons at once");
    }
  }
  const ResourceId rid = table_.add(std::move(resource));
  mine_.insert(rid);
  return rid;
}

Result<ResourceId> MenuStore::add(NodePtr node) {
  const Node* raw = node.get();
  auto rid = hold(std::make_shared<MenuResource>(std::move(node)));
  if (rid) numbers_[raw] = *rid;
  return rid;
}

Result<NodePtr> MenuStore::get(ResourceId rid) const {
  auto held = table_.get<MenuResource>(rid, "a menu or menu item");
  if (!held) {
    if (!table_.get<Resource>(rid, "").ok()) {
      return fail("no menu or menu item has the id " + numbered(rid) +
                  " (it was closed, or this page never made it)");
    }
    return Failure{held.error()};
  }
  return (*held)->node;
}

Result<NodePtr> MenuStore::container(ResourceId rid) const {
  auto node = get(rid);
  if (!node) return node;
  if (!(*node)->is_container()) {
    return fail("the id " + numbered(rid) + " is a " + std::string(kind_name((*node)->kind)) +
                ", not a menu or submenu");
  }
  return node;
}

std::optional<ResourceId> MenuStore::number_of(const Node& node) const {
  auto it = numbers_.find(&node);
  if (it == numbers_.end()) return std::nullopt;
  auto held = table_.get<MenuResource>(it->second, "");
  if (!held || (*held)->node.get() != &node) return std::nullopt;
  return it->second;
}

Status MenuStore::insert(ResourceId menu_rid, std::span<const ResourceId> items,
                         std::optional<std::size_t> position) {
  auto menu = container(menu_rid);
  if (!menu) return Failure{menu.error()};
  Node& target = **menu;
  if (target.items.size() + items.size() > limits_.items_per_menu) {
    return fail("a menu holds at most " + std::to_string(limits_.items_per_menu) + " items; menu " +
                numbered(menu_rid) + " has " + std::to_string(target.items.size()) + " and " +
                std::to_string(items.size()) + " more were given");
  }
  std::vector<NodePtr> adding;
  adding.reserve(items.size());
  std::size_t deepest = 0;
  std::set<const Node*> checked;  // an item given many times is walked once
  Walk below;  // what was seen below one item holds no target below another either
  for (ResourceId rid : items) {
    auto item = get(rid);
    if (!item) return Failure{item.error()};
    if (!checked.insert(item->get()).second) {
      adding.push_back(std::move(*item));
      continue;
    }
    if ((*item)->kind == ItemKind::Menu) {
      return fail("the id " + numbered(rid) +
                  " is a Menu, which cannot be an item of another menu (make it a Submenu)");
    }
    if (below.reaches(**item, &target)) {
      return fail("submenu " + numbered(rid) + " cannot go into menu " + numbered(menu_rid) +
                  ": the menu would contain itself");
    }
    deepest = std::max(deepest, below.depth(**item));
    adding.push_back(std::move(*item));
  }
  // The deepest chain through the menu: from the menu that holds it most levels up, down
  // through it to the deepest of its items, old or new.
  Walk walk;
  std::size_t above = 0;
  for (ResourceId rid : mine_) {
    auto held = table_.get<MenuResource>(rid, "");
    if (!held) continue;
    if (auto levels = walk.levels_to(*(*held)->node, &target)) above = std::max(above, *levels);
  }
  const std::size_t new_depth = above + std::max(walk.depth(target), deepest + 1);
  if (new_depth > limits_.depth) {
    return fail("menus nest at most " + std::to_string(limits_.depth) +
                " levels deep; this would make " + std::to_string(new_depth));
  }
  const std::size_t at = std::min(position.value_or(target.items.size()), target.items.size());
  const auto first = target.items.begin() + static_cast<std::ptrdiff_t>(at);
  target.items.insert(first, adding.begin(), adding.end());
  if (auto within = check_entries(); !within) {
    const auto added = target.items.begin() + static_cast<std::ptrdiff_t>(at);
    target.items.erase(added, added + static_cast<std::ptrdiff_t>(adding.size()));
    return within;
  }
  return {};
}

Status MenuStore::check_entries() const {
  // Menus (bars, context and tray menus) are what a window shows, so their entries add up;
  // a submenu can be popped up on its own, so each one is held to the limit as well.
  Walk walk;
  const std::size_t cap = limits_.entries;
  std::size_t in_menus = 0;
  for (ResourceId rid : mine_) {
    auto held = table_.get<MenuResource>(rid, "");
    if (!held || !(*held)->node->is_container()) continue;
    const Node& node = *(*held)->node;
    const std::size_t entries = walk.entries(node, cap);
    if (node.kind == ItemKind::Menu) in_menus = std::min(in_menus + entries, cap + 1);
    if (entries > cap || in_menus > cap) {
      return fail("a page's menus show at most " + std::to_string(cap) +
                  " entries, counting an item each time it appears (also in every copy of a "
                  "submenu); this change would make more");
    }
  }
  return {};
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes a menu the store holds
Status MenuStore::remove(ResourceId menu_rid, ResourceId item_rid) {
  auto menu = container(menu_rid);
  if (!menu) return Failure{menu.error()};
  auto item = get(item_rid);
  if (!item) return Failure{item.error()};
  auto& items = (*menu)->items;
  auto it = std::find(items.begin(), items.end(), *item);
  if (it == items.end()) {
    return fail("item " + numbered(item_rid) + " is not in menu " + numbered(menu_rid));
  }
  items.erase(it);
  return {};
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes a menu the store holds
Result<NodePtr> MenuStore::remove_at(ResourceId menu_rid, std::size_t position) {
  auto menu = container(menu_rid);
  if (!menu) return menu;
  auto& items = (*menu)->items;
  if (position >= items.size()) return NodePtr();
  NodePtr removed = std::move(items[position]);
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(position));
  return removed;
}

bool MenuStore::close(ResourceId rid) {
  if (mine_.erase(rid) == 0) return false;
  return table_.close(rid).ok();
}

}  // namespace tovra::shell::menu
