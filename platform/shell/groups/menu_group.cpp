// The "menu" command group: pages build menus item by item, show them as menu bars or
// context menus, and hear a kMenuEvent when the user chooses an item.

#include <array>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "shell/groups/command_surface.h"
#include "shell/groups/group_answers.h"
#include "shell/groups/menu_args.h"
#include "shell/groups/menu_service.h"

namespace tovra::shell {
namespace {

using menu::ItemKind;
using menu::Node;
using menu::NodePtr;
using menu::ResourceId;

// Both limits are in bytes, as optional_text_arg counts them. This one bounds accelerator strings
// as well as item texts.
constexpr std::size_t kMaxText = 4096;
constexpr std::size_t kMaxId = 1024;

// [number, kind] as pages receive an item.
Json item_ref(ResourceId rid, const Node& node) {
  return Json::array({rid, std::string(menu::kind_name(node.kind))});
}

// Holds no state but the reference to the service; menus live in the page's store and in the
// service's slots. The handlers that change something follow one order: read and check the
// arguments, change the node or store, then tell the service through changed or item_changed. A
// failed check therefore returns before anything on show is touched.
class MenuCommands {
 public:
  explicit MenuCommands(MenuService& service) : service_(service) {}

  // One function per command, each answering its call.
  static std::map<std::string, CommandFn, std::less<>> commands(
      const std::shared_ptr<MenuCommands>& self) {
    using Handler = Result<Json> (MenuCommands::*)(Invoke&, MenuService::Page&);
    // A command exists only if it has a row here. Two names may share a handler, as the two nsapp
    // commands do.
    static constexpr std::pair<std::string_view, Handler> kCommands[] = {
        {"new", &MenuCommands::make},
        {"append", &MenuCommands::append},
        {"prepend", &MenuCommands::prepend},
        {"insert", &MenuCommands::insert},
        {"remove", &MenuCommands::remove},
        {"remove_at", &MenuCommands::remove_at},
        {"items", &MenuCommands::items},
        {"get", &MenuCommands::get},
        {"popup", &MenuCommands::popup},
        {"create_default", &MenuCommands::create_default},
        {"set_as_app_menu", &MenuCommands::set_as_app_menu},
        {"set_as_window_menu", &MenuCommands::set_as_window_menu},
        {"text", &MenuCommands::text},
        {"set_text", &MenuCommands::set_text},
        {"is_enabled", &MenuCommands::is_enabled},
        {"set_enabled", &MenuCommands::set_enabled},
        {"set_accelerator", &MenuCommands::set_accelerator},
        {"set_as_windows_menu_for_nsapp", &MenuCommands::nsapp_only},
        {"set_as_help_menu_for_nsapp", &MenuCommands::nsapp_only},
        {"is_checked", &MenuCommands::is_checked},
        {"set_checked", &MenuCommands::set_checked},
        {"set_icon", &MenuCommands::set_icon},
    };
    std::map<std::string, CommandFn, std::less<>> out;
    for (const auto& [name, handler] : kCommands) {
      // Each function holds its own copy of self, so the MenuCommands object lives as long as any
      // registered command does.
      out.emplace(name, [self, handler = handler](Invoke& call) {
        // The page is looked up anew on each call from the caller's window label, so a handler
        // resolves numbers in the store of the page that called.
        answer(call, ((*self).*handler)(call, self->service_.page(call.caller.window_label)));
      });
    }
    return out;
  }

 private:
  // The handlers share one table of member pointers, so those that need no member are
  // members all the same.
  // NOLINTBEGIN(readability-convert-member-functions-to-static)

  // A new node of kind with the properties the call gives.
  Result<Json> make(Invoke& call, MenuService::Page& page) {
    auto kind_text = string_arg(call, "kind");
    if (!kind_text) return Failure{kind_text.error()};
    auto kind = menu::kind_named(*kind_text);
    if (!kind) {
      return fail("invalid args `kind` for command `" + call.cmd + "`: unknown kind \"" +
                  *kind_text + "\"; expected Menu, Submenu, MenuItem, Check, Icon or Predefined");
    }
    auto node = std::make_shared<Node>();
    node->kind = *kind;
    node->owner = call.caller.window_label;
    // All the optional arguments are read before any is judged, and nothing has a number yet, so a
    // failure up to the add below needs no cleanup.
    auto id = optional_text_arg(call, "id", kMaxId);
    auto text = optional_text_arg(call, "text", kMaxText);
    auto enabled = optional_bool_arg(call, "enabled");
    auto checked = optional_bool_arg(call, "checked");
    auto accelerator = optional_text_arg(call, "accelerator", kMaxText);
    auto icon = optional_rid_arg(call, "icon");
    auto items = optional_rid_list_arg(call, "items");
    // The first error in this order is the one reported: with both a bad id and a bad checked, the
    // page hears about the id.
    for (const Error* error :
         {id ? nullptr : &id.error(), text ? nullptr : &text.error(),
          enabled ? nullptr : &enabled.error(), checked ? nullptr : &checked.error(),
          accelerator ? nullptr : &accelerator.error(), icon ? nullptr : &icon.error(),
          items ? nullptr : &items.error()}) {
      if (error) return Failure{*error};
    }
    // The default text is set before the "text" argument is applied below, so a page can relabel a
    // predefined item; in the other order the default would overwrite the page's text.
    if (*kind == ItemKind::Predefined) {
      auto which = string_arg(call, "item");
      if (!which) return Failure{which.error()};
      auto predefined = menu::predefined_named(*which);
      if (!predefined) {
        return fail("invalid args `item` for command `" + call.cmd +
                    "`: no predefined item is called \"" + *which + "\"");
      }
      node->predefined = *predefined;
      node->text = std::string(menu::default_text(*predefined));
    }
    if (*text) node->text = std::move(**text);
    node->enabled = enabled->value_or(true);
    // For any other kind the flag is read and type-checked but dropped, so a non-Check node starts
    // unchecked.
    node->checked = *kind == ItemKind::Check && checked->value_or(false);
    if (*accelerator) {
      if (auto status = set_accelerator_of(*node, **accelerator); !status) {
        return Failure{status.error()};
      }
    }
    // An icon given for another kind is ignored without looking its number up. The lookup goes by
    // the caller's window label.
    if (*icon && *kind == ItemKind::Icon) {
      auto image = service_.menu_icon(call.caller.window_label, **icon);
      if (!image) return Failure{image.error()};
      node->icon = std::move(*image);
    }
    // The number has to exist before the id is set, since the fallback id is the number itself:
    // number 12 gives the id "12". From here on each failure must close the number, or the page
    // would hold one it was never told about.
    auto rid = page.store.add(node);
    if (!rid) return Failure{rid.error()};
    // The page's id for the item; without one the item is known by its number.
    node->id = *id ? std::move(**id) : std::to_string(*rid);
    // An empty list passes for any kind; only a list with entries needs a container.
    if (*items && !(*items)->empty()) {
      if (!node->is_container()) {
        page.store.close(*rid);
        return fail("invalid args `items` for command `" + call.cmd + "`: a " +
                    std::string(menu::kind_name(*kind)) + " holds no items");
      }
      // The node is already in the store because insert works by number. Insert is all or nothing,
      // so closing the new number is the whole cleanup.
      if (auto added = page.store.insert(*rid, **items, std::nullopt); !added) {
        page.store.close(*rid);
        return Failure{added.error()};
      }
    }
    // The answer pairs the number with the id, whereas item_ref pairs it with the kind. No refresh
    // is needed: the new node is not yet part of any menu on show.
    return Json::array({*rid, node->id});
  }

  // Parses before assigning, so a text that does not parse leaves the node's old accelerator in
  // place. The parsed form and the page's own text are set together and must stay in step.
  static Status set_accelerator_of(Node& node, const std::string& text) {
    auto parsed = menu::parse_accelerator(text);
    if (!parsed) return Failure{parsed.error()};
    node.accelerator = std::move(*parsed);
    node.accelerator_text = text;
    return {};
  }

  // Shared by append, prepend and insert, which differ only in position: nothing means the end, 0
  // the front, and a number past the end also lands at the end.
  Result<Json> add_items(Invoke& call, MenuService::Page& page,
                         std::optional<std::size_t> position) {
    auto rid = rid_arg(call, "rid");
    if (!rid) return Failure{rid.error()};
    auto items = rid_list_arg(call, "items");
    if (!items) return Failure{items.error()};
    // On an error the menu is as it was, so the refresh is skipped.
    if (auto status = page.store.insert(*rid, *items, position); !status) {
      return Failure{status.error()};
    }
    return changed();
  }

  Result<Json> append(Invoke& call, MenuService::Page& page) {
    return add_items(call, page, std::nullopt);
  }
  Result<Json> prepend(Invoke& call, MenuService::Page& page) { return add_items(call, page, 0); }
  Result<Json> insert(Invoke& call, MenuService::Page& page) {
    // Read before the rid and items, so when several arguments are bad the position is the one
    // reported.
    auto position = index_arg(call, "position");
    if (!position) return Failure{position.error()};
    return add_items(call, page, *position);
  }

  // The item is named by its own number here, not by its place, and one that is not in the menu is
  // an error. In remove_at, a place past the end is no error.
  Result<Json> remove(Invoke& call, MenuService::Page& page) {
    auto rid = rid_arg(call, "rid");
    if (!rid) return Failure{rid.error()};
    auto item = rid_arg(call, "item");
    if (!item) return Failure{item.error()};
    if (auto status = page.store.remove(*rid, *item); !status) return Failure{status.error()};
    return changed();
  }

  Result<Json> remove_at(Invoke& call, MenuService::Page& page) {
    auto rid = rid_arg(call, "rid");
    if (!rid) return Failure{rid.error()};
    auto position = index_arg(call, "position");
    if (!position) return Failure{position.error()};
    auto removed = page.store.remove_at(*rid, *position);
    if (!removed) return Failure{removed.error()};
    // Two levels: a failure means the menu's number was no good, while a success holding no node
    // means the position was past the end. The latter answers null and needs no refresh.
    if (!*removed) return Json();
    // Called for the refresh alone; its null answer is dropped because the page gets the removed
    // item's reference instead.
    static_cast<void>(changed());
    return reference(page, *removed);
  }

  // [number, kind] of a node, or null when the page no longer holds a number for it.
  static Json reference(MenuService::Page& page, const NodePtr& node) {
    // The lookup goes by node in the calling page's store, so a node whose number was closed, or
    // which belongs to another page, answers null even though a menu still holds it.
    auto rid = page.store.number_of(*node);
    return rid ? item_ref(*rid, *node) : Json();
  }

  Result<Json> items(Invoke& call, MenuService::Page& page) {
    auto menu = container(call, page);
    if (!menu) return Failure{menu.error()};
    Json out = Json::array();
    // An item without a number still takes its place as null, so indexes in the answer match the
    // positions that insert and remove_at take.
    for (const NodePtr& item : (*menu)->items) out.push_back(reference(page, item));
    return out;
  }

  Result<Json> get(Invoke& call, MenuService::Page& page) {
    auto menu = container(call, page);
    if (!menu) return Failure{menu.error()};
    auto id = string_arg(call, "id");
    if (!id) return Failure{id.error()};
    // Ids need not be unique; the menu's own items are searched before those of its submenus. Null
    // can mean that nothing matched or that the match no longer has a number.
    NodePtr found = menu::find_by_id(**menu, *id);
    return found ? reference(page, found) : Json();
  }

  Result<Json> popup(Invoke& call, MenuService::Page& page) {
    // A submenu will do as well as a Menu, unlike in the set_as commands, which go through
    // top_menu.
    auto menu = container(call, page);
    if (!menu) return Failure{menu.error()};
    auto window = optional_string_arg(call, "window");
    if (!window) return Failure{window.error()};
    // A page pops menus up over its own window only.
    if (*window && **window != call.caller.window_label) {
      return fail("a page can pop a menu up only over its own window");
    }
    auto at = optional_point_arg(call, "at");
    if (!at) return Failure{at.error()};
    // The position may be empty and is passed on as such. The answer to the page is null; what the
    // user chooses is not part of it.
    if (auto shown = service_.natives().popup(call.caller.window_label, *menu, *at); !shown) {
      return Failure{shown.error()};
    }
    return Json();
  }

  // File, Edit, View, Window and Help, made of predefined items.
  Result<Json> create_default(Invoke& call, MenuService::Page& page) {
    using menu::Predefined;
    const std::string& owner = call.caller.window_label;
    // Both lambdas capture by reference, which holds because they are used only within this call.
    // Each use makes a fresh node, so two default menus share no items.
    auto item = [&](Predefined which) {
      auto node = std::make_shared<Node>();
      node->kind = ItemKind::Predefined;
      node->predefined = which;
      node->text = std::string(menu::default_text(which));
      node->owner = owner;
      return node;
    };
    auto submenu = [&](std::string text, std::initializer_list<Predefined> items) {
      auto node = std::make_shared<Node>();
      node->kind = ItemKind::Submenu;
      node->text = std::move(text);
      // Copied from node->text, not from text, which the line before has moved from.
      node->id = node->text;
      node->owner = owner;
      for (Predefined which : items) node->items.push_back(item(which));
      return node;
    };
    auto top = std::make_shared<Node>();
    top->kind = ItemKind::Menu;
    top->owner = owner;
    top->items = {
        submenu("File", {Predefined::CloseWindow, Predefined::Quit}),
        submenu("Edit", {Predefined::Undo, Predefined::Redo, Predefined::Separator, Predefined::Cut,
                         Predefined::Copy, Predefined::Paste, Predefined::SelectAll}),
        submenu("View", {Predefined::Fullscreen}),
        submenu("Window", {Predefined::Minimize, Predefined::Maximize}),
        submenu("Help", {Predefined::About}),
    };
    // The tree is linked directly through items and handed over finished, so only the top menu is
    // passed to the store. If that fails, the last pointers go with this function and the whole
    // tree is freed.
    auto rid = page.store.add(top);
    if (!rid) return Failure{rid.error()};
    top->id = std::to_string(*rid);
    return Json::array({*rid, top->id});
  }

  // The menu under "rid", which must be a Menu, with the reference to what it replaces.
  Result<Json> set_as_app_menu(Invoke& call, MenuService::Page& page) {
    auto menu = top_menu(call, page);
    if (!menu) return Failure{menu.error()};
    // The slot belongs to the service, not to the page, so the menu it held may be another page's;
    // reference then answers null. The slot's pointer keeps the menu alive even after its number
    // is closed. The exchange comes before the refresh so that the refresh sees the new menu.
    NodePtr previous = std::exchange(service_.app_menu(), *menu);
    service_.refresh();
    return previous ? reference(page, previous) : Json();
  }

  Result<Json> set_as_window_menu(Invoke& call, MenuService::Page& page) {
    auto menu = top_menu(call, page);
    if (!menu) return Failure{menu.error()};
    auto window = optional_string_arg(call, "window");
    if (!window) return Failure{window.error()};
    // Checked before the slot is touched, so a refused call neither replaces a menu nor leaves an
    // empty entry for the window.
    if (*window && **window != call.caller.window_label) {
      return fail("a page can set the menu of its own window only");
    }
    // The lookup creates an empty slot the first time a window sets its menu; previous is then
    // null and so is the answer.
    NodePtr& slot = service_.window_menus()[call.caller.window_label];
    NodePtr previous = std::exchange(slot, *menu);
    service_.refresh();
    return previous ? reference(page, previous) : Json();
  }

  // Stricter than container: a Submenu can hold items too, but is refused here because only a Menu
  // may fill the application or window slot.
  Result<NodePtr> top_menu(Invoke& call, MenuService::Page& page) {
    auto rid = rid_arg(call, "rid");
    if (!rid) return Failure{rid.error()};
    auto menu = page.store.get(*rid);
    if (!menu) return menu;
    if ((*menu)->kind != ItemKind::Menu) {
      return fail("the id " + std::to_string(*rid) + " is a " +
                  std::string(menu::kind_name((*menu)->kind)) + ", not a Menu");
    }
    return menu;
  }

  static Result<NodePtr> container(Invoke& call, MenuService::Page& page) {
    auto rid = rid_arg(call, "rid");
    if (!rid) return Failure{rid.error()};
    // The store makes the kind check itself, so a stale number and a node that holds no items both
    // come back as its error.
    return page.store.container(*rid);
  }

  // The node under "rid", which must be one of kinds.
  static Result<NodePtr> node_of(Invoke& call, MenuService::Page& page,
                                 std::span<const ItemKind> kinds, std::string_view what) {
    auto rid = rid_arg(call, "rid");
    if (!rid) return Failure{rid.error()};
    auto node = page.store.get(*rid);
    if (!node) return node;
    // The kinds are given as a list so that each command states what it accepts and the
    // stale-number check stays in one place.
    for (ItemKind kind : kinds) {
      if ((*node)->kind == kind) return node;
    }
    // The what text finishes the sentence: asking for the text of a Menu under number 7 gives "the
    // id 7 is a Menu, which has no text".
    return fail("the id " + std::to_string(*rid) + " is a " +
                std::string(menu::kind_name((*node)->kind)) + ", " + std::string(what));
  }

  // Static arrays, because node_of takes a span, which only points at its elements. A top Menu is
  // in none of these lists, so these commands all refuse it.
  static constexpr std::array kTexted = {ItemKind::Submenu, ItemKind::Normal, ItemKind::Check,
                                         ItemKind::Icon, ItemKind::Predefined};
  // Predefined items are left out, so their enabled state cannot be read or set after they are
  // made, though their text can.
  static constexpr std::array kEnableable = {ItemKind::Submenu, ItemKind::Normal, ItemKind::Check,
                                             ItemKind::Icon};
  // A submenu can be disabled but takes no accelerator through set_accelerator.
  static constexpr std::array kKeyed = {ItemKind::Normal, ItemKind::Check, ItemKind::Icon};
  static constexpr std::array kSubmenu = {ItemKind::Submenu};
  static constexpr std::array kCheck = {ItemKind::Check};
  static constexpr std::array kIcon = {ItemKind::Icon};

  Result<Json> text(Invoke& call, MenuService::Page& page) {
    auto node = node_of(call, page, kTexted, "which has no text");
    if (!node) return Failure{node.error()};
    return Json((*node)->text);
  }

  Result<Json> set_text(Invoke& call, MenuService::Page& page) {
    auto node = node_of(call, page, kTexted, "which has no text");
    if (!node) return Failure{node.error()};
    auto text = optional_text_arg(call, "text", kMaxText);
    if (!text) return Failure{text.error()};
    // The optional reader is used for its length limit, so the missing key has to be turned into
    // an error here; null counts as missing too. An empty text is accepted and blanks the label.
    if (!*text) return missing_key_error(call, "text");
    (*node)->text = std::move(**text);
    return item_changed(**node);
  }

  Result<Json> is_enabled(Invoke& call, MenuService::Page& page) {
    auto node = node_of(call, page, kEnableable, "which cannot be disabled");
    if (!node) return Failure{node.error()};
    return Json((*node)->enabled);
  }

  Result<Json> set_enabled(Invoke& call, MenuService::Page& page) {
    auto node = node_of(call, page, kEnableable, "which cannot be disabled");
    if (!node) return Failure{node.error()};
    // Required here, whereas make takes an absent flag as true.
    auto enabled = bool_arg(call, "enabled");
    if (!enabled) return Failure{enabled.error()};
    (*node)->enabled = *enabled;
    return item_changed(**node);
  }

  Result<Json> set_accelerator(Invoke& call, MenuService::Page& page) {
    auto node = node_of(call, page, kKeyed, "which takes no accelerator");
    if (!node) return Failure{node.error()};
    auto text = optional_text_arg(call, "accelerator", kMaxText);
    if (!text) return Failure{text.error()};
    // An absent or null accelerator clears the current one. An empty string is not the same thing:
    // it goes to the parser like any other text.
    if (*text) {
      if (auto status = set_accelerator_of(**node, **text); !status) {
        return Failure{status.error()};
      }
    } else {
      (*node)->accelerator.reset();
      (*node)->accelerator_text.clear();
    }
    // Goes through the full refresh, unlike text, enabled, checked and icon, which report only the
    // one item.
    return changed();
  }

  // Those two place a submenu in another desktop's application menu; this desktop has no
  // such place, so they check their menu and change nothing.
  Result<Json> nsapp_only(Invoke& call, MenuService::Page& page) {
    // The number and kind are still checked, so a stale number or a node that is not a submenu
    // fails instead of being passed over silently.
    auto node = node_of(call, page, kSubmenu, "not a Submenu");
    if (!node) return Failure{node.error()};
    return Json();
  }

  Result<Json> is_checked(Invoke& call, MenuService::Page& page) {
    auto node = node_of(call, page, kCheck, "not a Check item");
    if (!node) return Failure{node.error()};
    return Json((*node)->checked);
  }

  Result<Json> set_checked(Invoke& call, MenuService::Page& page) {
    auto node = node_of(call, page, kCheck, "not a Check item");
    if (!node) return Failure{node.error()};
    // The state is set to the value given, not toggled, so repeating the call leaves the item as
    // it is.
    auto checked = bool_arg(call, "checked");
    if (!checked) return Failure{checked.error()};
    (*node)->checked = *checked;
    return item_changed(**node);
  }

  Result<Json> set_icon(Invoke& call, MenuService::Page& page) {
    auto node = node_of(call, page, kIcon, "not an Icon item");
    if (!node) return Failure{node.error()};
    auto icon = optional_rid_arg(call, "icon");
    if (!icon) return Failure{icon.error()};
    if (*icon) {
      // The image is fetched before the node is touched, so a bad icon number leaves the old icon
      // in place. Absent or null removes the icon.
      auto image = service_.menu_icon(call.caller.window_label, **icon);
      if (!image) return Failure{image.error()};
      (*node)->icon = std::move(*image);
    } else {
      (*node)->icon.reset();
    }
    return item_changed(**node);
  }

  // NOLINTEND(readability-convert-member-functions-to-static)

  // A menu on show changed: the bars and icons show it anew.
  Result<Json> changed() {
    // The refresh is asked for whether or not the edited menu is on show; the handlers do not
    // track that themselves.
    service_.refresh();
    return Json();
  }

  // Only the item's own fields changed: it changes where it is on show, nothing else does.
  Result<Json> item_changed(const Node& node) {
    // The node itself is passed, not a menu and position, since one item may sit in several menus
    // at once.
    service_.item_changed(node);
    return Json();
  }

  // Not owned: the service must outlive the commands registered with the bridge, which reach it
  // through this reference.
  MenuService& service_;
};

}  // namespace

// One MenuCommands serves all the commands. The pointer made here is temporary, and the copies
// held by the registered functions keep the object alive afterwards.
Status add_menu_group(CommandBridge& bridge, MenuService& service) {
  return add_served_group(bridge, "menu",
                          MenuCommands::commands(std::make_shared<MenuCommands>(service)));
}

}  // namespace tovra::shell
