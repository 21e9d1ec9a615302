#include "shell/groups/menu_service.h"

#include <utility>

#include "shell/groups/image_rules.h"

namespace tovra::shell {

MenuService::MenuService(menu::MenuNatives& natives, Emit emit, WindowResources& resources,
                         FindImage find_image, menu::Limits limits)
    : natives_(natives),
      emit_(std::move(emit)),
      resources_(resources),
      find_image_(std::move(find_image)),
      limits_(limits) {
  natives_.set_events(this);
}

MenuService::~MenuService() = default;

MenuService::Page& MenuService::page(const std::string& window) {
  auto it = pages_.find(window);
  if (it == pages_.end()) it = pages_.try_emplace(window, resources_.of(window), limits_).first;
  return it->second;
}

void MenuService::page_gone(std::string_view window) {
  auto it = pages_.find(window);
  auto bar = window_menus_.find(window);
  const bool had_bar = bar != window_menus_.end();
  if (had_bar) window_menus_.erase(bar);
  const bool had_app_menu = app_menu_ && app_menu_->owner == window;
  if (had_app_menu) app_menu_.reset();
  if (it != pages_.end()) pages_.erase(it);  // its tray icons leave the screen here
  if (had_bar || had_app_menu) refresh();
}

Result<std::shared_ptr<const Image>> MenuService::image(const std::string& window,
                                                        std::uint32_t rid) const {
  if (!find_image_) return fail("no image has the id " + std::to_string(rid));
  return find_image_(window, rid);
}

Result<std::shared_ptr<const Image>> MenuService::menu_icon(const std::string& window,
                                                            std::uint32_t rid) {
  auto picture = image(window, rid);
  if (!picture) return Failure{picture.error()};
  // Copies whose items have all gone are forgotten here, so the map stays as small as the
  // pictures on show.
  std::erase_if(menu_icons_, [](const auto& entry) { return entry.second.icon.expired(); });
  MenuIcon& entry = menu_icons_[picture->get()];
  if (auto icon = entry.icon.lock(); icon && entry.picture.lock() == *picture) return icon;
  auto icon = std::make_shared<const Image>(scale_to_fit(**picture, kMenuIconSide));
  entry = MenuIcon{*picture, icon};
  return icon;
}

void MenuService::refresh() {
  natives_.show_menu_bars(window_menus_, app_menu_);
  refresh_trays();
}

void MenuService::item_changed(const menu::Node& item) {
  if (!natives_.show_item_change(item)) return refresh();
  refresh_trays();
}

void MenuService::refresh_trays() {
  for (auto& [label, page] : pages_) {
    for (auto& [rid, held] : page.trays) {
      // An icon that cannot show a change keeps what it showed; nobody waits on it.
      if (auto tray = held.lock(); tray && tray->icon) {
        static_cast<void>(tray->icon->update(tray->settings));
      }
    }
  }
}

void MenuService::item_chosen(const menu::Node& item) {
  if (item.kind == menu::ItemKind::Check) {
    // The toolkit has ticked or cleared the box on screen; the model follows it.
    const_cast<menu::Node&>(item).checked =
        !item.checked;  // NOLINT(cppcoreguidelines-pro-type-const-cast): the backend holds nodes
                        // read-only; this is the one state a click changes
    item_changed(item);
  }
  if (emit_) emit_(item.owner, kMenuEvent, Json{{"id", item.id}});
}

void MenuService::tray_clicked(const menu::TrayIcon& icon, std::string_view button,
                               std::optional<menu::Point> at) {
  for (auto& [label, page] : pages_) {
    for (auto& [rid, held] : page.trays) {
      auto tray = held.lock();
      if (!tray || tray->icon.get() != &icon) continue;
      Json position = at ? Json{{"x", at->x}, {"y", at->y}} : Json();
      if (emit_) {
        emit_(tray->settings.owner, kTrayEvent,
              Json{{"id", tray->settings.id},
                   {"rid", rid},
                   {"type", "Click"},
                   {"button", std::string(button)},
                   {"position", std::move(position)}});
      }
      return;
    }
  }
}

}  // namespace tovra::shell
