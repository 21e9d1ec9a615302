#include "shell/gtk/menus_gtk.h"

#include <malloc.h>

#include <map>
#include <utility>
#include <vector>

#include "shell/gtk/boxed.h"
#include "shell/gtk/menu_hub.h"

namespace tovra::shell::gtk {
namespace {

using menu::ItemKind;
using menu::Node;
using menu::Predefined;

// What an item's "activate" handler needs; lives as long as the GTK item, which is on the
// hub's list of items on show meanwhile.
struct ItemData {
  ItemData(menu::NodePtr shown, std::string label, std::shared_ptr<MenuHub> menus,
           GtkWidget* gtk_item)
      : node(std::move(shown)), window(std::move(label)), hub(std::move(menus)), item(gtk_item) {
    hub->shown.emplace(node.get(), item);
  }
  ItemData(const ItemData&) = delete;
  ItemData& operator=(const ItemData&) = delete;
  ~ItemData() {
    auto [first, last] = hub->shown.equal_range(node.get());
    for (auto it = first; it != last; ++it) {
      if (it->second == item) {
        hub->shown.erase(it);
        break;
      }
    }
  }

  menu::NodePtr node;
  std::string window;
  std::shared_ptr<MenuHub> hub;
  GtkWidget* item;
};

void toggle_maximized(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

void toggle_fullscreen(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0) {
    gtk_window_unfullscreen(window);
  } else {
    gtk_window_fullscreen(window);
  }
}

// Predefined items act here, in the window whose menu holds them (a tray menu acts in the
// window of the page that made it).
void act(Predefined item, MenuHub& hub, const std::string& label) {
  if (item == Predefined::Quit) {
    // Closing every window ends the event loop, the way closing the last one by hand does.
    for (MenuWindow* window : hub.windows()) gtk_window_close(window->window);
    return;
  }
  MenuWindow* window = hub.find(label);
  if (!window) return;
  auto edit = [&](const char* command) {
    webkit_web_view_execute_editing_command(window->view, command);
  };
  switch (item) {
    case Predefined::Copy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case Predefined::Cut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case Predefined::Paste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case Predefined::SelectAll:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case Predefined::Undo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case Predefined::Redo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case Predefined::Minimize:
      return gtk_window_iconify(window->window);
    case Predefined::Maximize:
      return toggle_maximized(window->window);
    case Predefined::Fullscreen:
      return toggle_fullscreen(window->window);
    case Predefined::CloseWindow:
      return gtk_window_close(window->window);
    case Predefined::About:
      gtk_show_about_dialog(window->window, "program-name", g_get_application_name(), nullptr);
      return;
    default:
      return;
  }
}

void on_activate(GtkMenuItem* item, gpointer) noexcept {
  auto* data = static_cast<ItemData*>(g_object_get_data(G_OBJECT(item), "tovra-item"));
  if (!data) return;
  try {
    if (data->node->kind == ItemKind::Predefined) {
      act(data->node->predefined, *data->hub, data->window);
    } else if (data->hub->events) {
      data->hub->events->item_chosen(*data->node);
    }
  } catch (...) {
    // Out of memory while reporting a click: the click is lost, nothing else.
  }
}

// Predefined items that have no counterpart on this desktop are left out of its menus.
bool shown_here(const Node& node) {
  if (node.kind != ItemKind::Predefined) return true;
  switch (node.predefined) {
    case Predefined::Hide:
    case Predefined::HideOthers:
    case Predefined::ShowAll:
    case Predefined::Services:
    case Predefined::BringAllToFront:
      return false;
    default:
      return true;
  }
}

// An icon item's box keeps its label and the picture it shows (held, so that no other
// picture can take its address), for a change of text to leave the picture alone.
constexpr const char* kBoxLabel = "tovra-label";
constexpr const char* kBoxIcon = "tovra-icon";

GtkWidget* label_with_icon(const Node& node) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  g_object_set_data_full(G_OBJECT(box), kBoxIcon,
                         std::make_unique<std::shared_ptr<const Image>>(node.icon).release(),
                         &destroy_boxed<std::shared_ptr<const Image>>);
  if (node.icon && !node.icon->empty()) {
    const Image& icon = *node.icon;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, 16, 16, GDK_INTERP_BILINEAR);
    g_object_unref(pixbuf);
    gtk_container_add(GTK_CONTAINER(box), gtk_image_new_from_pixbuf(scaled));
    g_object_unref(scaled);
  }
  GtkWidget* label = gtk_label_new(node.text.c_str());
  gtk_container_add(GTK_CONTAINER(box), label);
  g_object_set_data(G_OBJECT(box), kBoxLabel, label);
  return box;
}

// Puts an icon item's text on its box in place when the box shows the item's picture
// already: an item placed many times changes its text without remaking any picture.
bool relabel_icon_box(GtkWidget* item, const Node& node) {
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(item));
  if (!box) return false;
  const auto* shown =
      static_cast<std::shared_ptr<const Image>*>(g_object_get_data(G_OBJECT(box), kBoxIcon));
  auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(box), kBoxLabel));
  if (!shown || !label || shown->get() != node.icon.get()) return false;
  gtk_label_set_text(GTK_LABEL(label), node.text.c_str());
  return true;
}

}  // namespace

bool gdk_accelerator(const menu::Accelerator& accelerator, guint& key, GdkModifierType& mods) {
  static const std::map<std::string_view, guint> kNamed = {
      {"Enter", GDK_KEY_Return},   {"Escape", GDK_KEY_Escape},       {"Tab", GDK_KEY_Tab},
      {"Space", GDK_KEY_space},    {"Backspace", GDK_KEY_BackSpace}, {"Delete", GDK_KEY_Delete},
      {"Insert", GDK_KEY_Insert},  {"Home", GDK_KEY_Home},           {"End", GDK_KEY_End},
      {"PageUp", GDK_KEY_Page_Up}, {"PageDown", GDK_KEY_Page_Down},  {"Up", GDK_KEY_Up},
      {"Down", GDK_KEY_Down},      {"Left", GDK_KEY_Left},           {"Right", GDK_KEY_Right},
      {"Plus", GDK_KEY_plus},      {"PrintScreen", GDK_KEY_Print},   {"Pause", GDK_KEY_Pause},
  };
  const std::string& name = accelerator.key;
  if (auto it = kNamed.find(name); it != kNamed.end()) {
    key = it->second;
  } else if (name.size() > 1 && name[0] == 'F') {
    key = GDK_KEY_F1 + static_cast<guint>(std::stoi(name.substr(1)) - 1);
  } else if (name.size() == 1) {
    key = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<guint32>(name[0])));
  } else {
    return false;
  }
  int mask = 0;
  if (accelerator.modifiers & menu::kShift) mask |= GDK_SHIFT_MASK;
  if (accelerator.modifiers & menu::kControl) mask |= GDK_CONTROL_MASK;
  if (accelerator.modifiers & menu::kAlt) mask |= GDK_MOD1_MASK;
  if (accelerator.modifiers & menu::kSuper) mask |= GDK_SUPER_MASK;
  mods = GdkModifierType(mask);
  return key != 0;
}

GtkWidget* build_item(const Node& node, const menu::NodePtr& self, const std::string& window,
                      GtkAccelGroup* accel_group, const std::shared_ptr<MenuHub>& hub) {
  GtkWidget* item = nullptr;
  if (node.kind == ItemKind::Predefined && node.predefined == Predefined::Separator) {
    return gtk_separator_menu_item_new();
  }
  if (node.kind == ItemKind::Check) {
    item = gtk_check_menu_item_new_with_label(node.text.c_str());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
  } else if (node.kind == ItemKind::Icon) {
    item = gtk_menu_item_new();
    gtk_container_add(GTK_CONTAINER(item), label_with_icon(node));
  } else {
    item = gtk_menu_item_new_with_label(node.text.c_str());
  }
  gtk_widget_set_sensitive(item, node.enabled);
  g_object_set_data_full(G_OBJECT(item), "tovra-item",
                         std::make_unique<ItemData>(self, window, hub, item).release(),
                         &destroy_boxed<ItemData>);
  if (node.kind == ItemKind::Submenu) {
    GtkWidget* submenu = gtk_menu_new();
    if (accel_group) gtk_menu_set_accel_group(GTK_MENU(submenu), accel_group);
    for (const menu::NodePtr& child : node.items) {
      if (shown_here(*child)) {
        gtk_menu_shell_append(GTK_MENU_SHELL(submenu),
                              build_item(*child, child, window, accel_group, hub));
      }
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    return item;
  }
  guint key = 0;
  GdkModifierType mods{};
  if (accel_group && node.accelerator && gdk_accelerator(*node.accelerator, key, mods)) {
    gtk_widget_add_accelerator(item, "activate", accel_group, key, mods, GTK_ACCEL_VISIBLE);
  }
  g_signal_connect(item, "activate", G_CALLBACK(on_activate), nullptr);
  return item;
}

namespace {

// Shows the node's own fields on one of its GTK items.
void show_fields(GtkWidget* item, const Node& node) {
  gtk_widget_set_sensitive(item, node.enabled);
  if (node.kind == ItemKind::Icon) {
    if (relabel_icon_box(item, node)) return;
    if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(item))) gtk_widget_destroy(child);
    GtkWidget* box = label_with_icon(node);
    gtk_container_add(GTK_CONTAINER(item), box);
    gtk_widget_show_all(box);
    return;
  }
  gtk_menu_item_set_label(GTK_MENU_ITEM(item), node.text.c_str());
  if (node.kind == ItemKind::Check) {
    // Setting the box activates the item, which would report a click nobody made.
    g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(&on_activate), nullptr);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
    g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(&on_activate), nullptr);
  }
}

}  // namespace

GtkWidget* build_menu_shell(GtkWidget* shell, const Node& menu, const std::string& window,
                            GtkAccelGroup* accel_group, const std::shared_ptr<MenuHub>& hub) {
  for (const menu::NodePtr& child : menu.items) {
    if (shown_here(*child)) {
      gtk_menu_shell_append(GTK_MENU_SHELL(shell),
                            build_item(*child, child, window, accel_group, hub));
    }
  }
  gtk_widget_show_all(shell);
  return shell;
}

// One window's menu bar as shown now.
struct ShownBar {
  GtkWidget* bar = nullptr;
  GtkAccelGroup* accel_group = nullptr;
  menu::NodePtr menu;
};

// Destroys up to budget items of shell, the items of their submenus first; true when the
// shell has no items left.
bool destroy_items(GtkWidget* shell, int& budget) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* at = children; at && budget > 0; at = at->next) {
    auto* item = static_cast<GtkWidget*>(at->data);
    GtkWidget* submenu =
        GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
    if (submenu && !destroy_items(submenu, budget)) break;
    gtk_widget_destroy(item);
    --budget;
  }
  g_list_free(children);
  // Budget left means every item went; none left may mean some stay (the next slice sees).
  return budget > 0;
}

struct GtkMenus::Impl {
  std::shared_ptr<MenuHub> hub;
  std::map<std::string, menu::NodePtr, std::less<>> window_menus;
  menu::NodePtr app_menu;
  std::map<std::string, ShownBar, std::less<>> bars;
  guint rebuild_source = 0;
  std::string identifier;
  const Image* default_icon = nullptr;
  // Bars that have left their window, held until they are destroyed a slice at a time from
  // the main loop: a page's bar may hold thousands of items, whose destruction at once would
  // keep the window from answering for a noticeable while.
  std::vector<GtkWidget*> retired;
  guint retire_source = 0;
  static constexpr int kItemsPerSlice = 200;

  void remove_bar(const std::string& label, ShownBar& shown) {
    MenuWindow* window = hub->find(label);
    // The items leave their accelerator group as they go, so the group stays until the bar
    // has gone; its accelerators stop at once all the same, with the group off the window.
    if (window && shown.bar) {
      retired.push_back(GTK_WIDGET(g_object_ref(shown.bar)));
      gtk_container_remove(GTK_CONTAINER(window->box), shown.bar);
      g_object_set_data_full(G_OBJECT(shown.bar), "tovra-accel-group",
                             shown.accel_group ? g_object_ref(shown.accel_group) : nullptr,
                             shown.accel_group ? g_object_unref : nullptr);
      if (!retire_source) retire_source = g_idle_add(&Impl::retire_slice, this);
    }
    if (window && shown.accel_group) {
      gtk_window_remove_accel_group(window->window, shown.accel_group);
    }
    if (shown.accel_group) g_object_unref(shown.accel_group);
    shown = {};
  }

  static gboolean retire_slice(gpointer data) noexcept {
    auto* impl = static_cast<Impl*>(data);
    int budget = kItemsPerSlice;
    while (!impl->retired.empty() && budget > 0) {
      GtkWidget* bar = impl->retired.front();
      if (!destroy_items(bar, budget)) break;
      gtk_widget_destroy(bar);
      g_object_unref(bar);
      impl->retired.erase(impl->retired.begin());
    }
    if (!impl->retired.empty()) return G_SOURCE_CONTINUE;
    impl->retire_source = 0;
    // A large bar leaves its many small blocks free amid the heap; give their pages back.
    malloc_trim(0);
    return G_SOURCE_REMOVE;
  }

  // Puts each window's bar in line with the model; runs from the main loop, never inside a
  // menu's own signal.
  void rebuild() {
    for (MenuWindow* window : hub->windows()) {
      auto own = window_menus.find(window->label);
      const menu::NodePtr& menu = own != window_menus.end() ? own->second : app_menu;
      ShownBar& shown = bars[window->label];
      remove_bar(window->label, shown);
      if (!menu) continue;
      shown.menu = menu;
      shown.accel_group = gtk_accel_group_new();
      gtk_window_add_accel_group(window->window, shown.accel_group);
      shown.bar =
          build_menu_shell(gtk_menu_bar_new(), *menu, window->label, shown.accel_group, hub);
      gtk_box_pack_start(window->box, shown.bar, FALSE, FALSE, 0);
      gtk_box_reorder_child(window->box, shown.bar, 0);
    }
  }
};

GtkMenus::GtkMenus(Windows windows, std::string identifier, const Image& default_icon)
    : impl_(std::make_unique<Impl>()), windows_(std::move(windows)) {
  impl_->hub = std::make_shared<MenuHub>(windows_);
  impl_->identifier = std::move(identifier);
  impl_->default_icon = &default_icon;
}

GtkMenus::~GtkMenus() {
  if (impl_->rebuild_source) g_source_remove(impl_->rebuild_source);
  if (impl_->retire_source) g_source_remove(impl_->retire_source);
  for (GtkWidget* bar : impl_->retired) {
    gtk_widget_destroy(bar);
    g_object_unref(bar);
  }
  impl_->hub->events = nullptr;
  impl_->hub->windows_of = nullptr;
  for (auto& [label, shown] : impl_->bars) {
    if (shown.accel_group) g_object_unref(shown.accel_group);
  }
}

void GtkMenus::set_events(menu::MenuEvents* events) { impl_->hub->events = events; }

void GtkMenus::show_menu_bars(const std::map<std::string, menu::NodePtr, std::less<>>& window_menus,
                              const menu::NodePtr& app_menu) {
  impl_->window_menus = window_menus;
  impl_->app_menu = app_menu;
  if (impl_->rebuild_source) return;
  impl_->rebuild_source = g_idle_add(
      [](gpointer data) noexcept -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        impl->rebuild_source = 0;
        try {
          impl->rebuild();
        } catch (...) {
          // Out of memory building a bar: the window keeps what it has.
        }
        return G_SOURCE_REMOVE;
      },
      impl_.get());
}

bool GtkMenus::show_item_change(const menu::Node& item) {
  // Copied first: a new icon box replaces a child, never an item, but the list is the hub's.
  std::vector<GtkWidget*> items;
  auto [first, last] = impl_->hub->shown.equal_range(&item);
  for (auto it = first; it != last; ++it) items.push_back(it->second);
  for (GtkWidget* shown : items) show_fields(shown, item);
  return true;
}

Status GtkMenus::popup(std::string_view label, const menu::NodePtr& menu,
                       std::optional<menu::Point> at) {
  MenuWindow* window = impl_->hub->find(label);
  if (!window) return fail("the window \"" + std::string(label) + "\" is gone");
  GtkWidget* popup = build_menu_shell(gtk_menu_new(), *menu, window->label, nullptr, impl_->hub);
  gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(window->view), nullptr);
  // The menu goes when it closes, after its item (if any) has acted.
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) noexcept {
                     g_idle_add(
                         [](gpointer widget) noexcept -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(widget));
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  // Positions are the page's, from the top-left corner of the view; the menu is placed in
  // the toplevel window's coordinates, below the menu bar when there is one.
  GtkWidget* toplevel = GTK_WIDGET(window->window);
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  if (!gdk) return fail("the window \"" + std::string(label) + "\" is not on screen");
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
  int x = 0;
  int y = 0;
  if (at) {
    gtk_widget_translate_coordinates(GTK_WIDGET(window->view), toplevel, static_cast<int>(at->x),
                                     static_cast<int>(at->y), &x, &y);
  } else {
    gdk_window_get_device_position(gdk, pointer, &x, &y, nullptr);
  }
  // The menu takes the pointer and keyboard as if a click had opened it: the call itself
  // comes from the page, with no input event of its own.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = GDK_BUTTON_SECONDARY;
  gdk_event_set_device(trigger, pointer);
  GdkRectangle rect{x, y, 1, 1};
  gtk_menu_popup_at_rect(GTK_MENU(popup), gdk, &rect, GDK_GRAVITY_NORTH_WEST,
                         GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return {};
}

Result<std::unique_ptr<menu::TrayIcon>> GtkMenus::add_tray(const menu::TraySettings& settings) {
  return make_tray(impl_->hub, impl_->identifier, *impl_->default_icon, settings);
}

}  // namespace tovra::shell::gtk
