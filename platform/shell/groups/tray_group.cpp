// The "tray" command group: icons in the desktop's notification area, with a tooltip, a
// title and a menu; a click reaches the page as a kTrayEvent.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "shell/groups/command_surface.h"
#include "shell/groups/group_answers.h"
#include "shell/groups/menu_args.h"
#include "shell/groups/menu_service.h"

namespace tovra::shell {
namespace {

using menu::ResourceId;

constexpr std::size_t kMaxText = 4096;

class TrayCommands {
 public:
  explicit TrayCommands(MenuService& service) : service_(service) {}

  // One function per command, each answering its call.
  static std::map<std::string, CommandFn, std::less<>> commands(
      const std::shared_ptr<TrayCommands>& self) {
    using Handler = Result<Json> (TrayCommands::*)(Invoke&, MenuService::Page&);
    static constexpr std::pair<std::string_view, Handler> kCommands[] = {
        {"new", &TrayCommands::make},
        {"get_by_id", &TrayCommands::get_by_id},
        {"remove_by_id", &TrayCommands::remove_by_id},
        {"set_icon", &TrayCommands::set_icon},
        {"set_menu", &TrayCommands::set_menu},
        {"set_tooltip", &TrayCommands::set_tooltip},
        {"set_title", &TrayCommands::set_title},
        {"set_visible", &TrayCommands::set_visible},
        {"set_temp_dir_path", &TrayCommands::set_temp_dir_path},
        {"set_icon_as_template", &TrayCommands::set_icon_as_template},
        {"set_icon_with_as_template", &TrayCommands::set_icon_with_as_template},
        {"set_show_menu_on_left_click", &TrayCommands::set_show_menu_on_left_click},
    };
    std::map<std::string, CommandFn, std::less<>> out;
    for (const auto& [name, handler] : kCommands) {
      out.emplace(name, [self, handler = handler](Invoke& call) {
        answer(call, ((*self).*handler)(call, self->service_.page(call.caller.window_label)));
      });
    }
    return out;
  }

 private:
  // The handlers and the readers share tables of member pointers, so those that need no
  // member are members all the same.
  // NOLINTBEGIN(readability-convert-member-functions-to-static)
  using Change = Status (TrayCommands::*)(Invoke&, menu::TraySettings&);

  // Reads the settings that "new" and the setters share into settings.
  Status read_icon(Invoke& call, menu::TraySettings& settings) {
    auto icon = optional_rid_arg(call, "icon");
    if (!icon) return Failure{icon.error()};
    if (*icon) {
      auto image = service_.image(call.caller.window_label, **icon);
      if (!image) return Failure{image.error()};
      settings.icon = **image;
    } else {
      settings.icon.reset();
    }
    return {};
  }

  Status read_menu(Invoke& call, menu::TraySettings& settings) {
    auto rid = optional_rid_arg(call, "menu");
    if (!rid) return Failure{rid.error()};
    if (!*rid) {
      settings.menu.reset();
      return {};
    }
    auto menu = service_.page(call.caller.window_label).store.container(**rid);
    if (!menu) return Failure{menu.error()};
    settings.menu = std::move(*menu);
    return {};
  }

  static Status read_text(Invoke& call, std::string_view key, std::optional<std::string>& out) {
    auto text = optional_text_arg(call, key, kMaxText);
    if (!text) return Failure{text.error()};
    out = std::move(*text);
    return {};
  }

  Result<Json> make(Invoke& call, MenuService::Page& page) {
    menu::TraySettings settings;
    settings.owner = call.caller.window_label;
    auto id = optional_text_arg(call, "id", kMaxText);
    if (!id) return Failure{id.error()};
    auto on_left = optional_bool_arg(call, "show_menu_on_left_click");
    if (!on_left) return Failure{on_left.error()};
    settings.menu_on_left_click = on_left->value_or(true);
    for (const Status& status :
         {read_icon(call, settings), read_menu(call, settings),
          read_text(call, "tooltip", settings.tooltip), read_text(call, "title", settings.title),
          read_text(call, "temp_dir_path", settings.temp_dir)}) {
      if (!status) return Failure{status.error()};
    }
    if (*id && find(page, **id)) {
      return fail("a tray icon with the id \"" + **id + "\" exists already");
    }
    settings.id = *id ? std::move(**id) : "tray-" + std::to_string(++unnamed_);
    auto icon = service_.natives().add_tray(settings);
    if (!icon) return Failure{icon.error()};
    auto tray = std::make_shared<MenuService::Tray>();
    tray->settings = std::move(settings);
    tray->icon = std::move(*icon);
    auto rid = page.store.hold(tray);
    if (!rid) return Failure{rid.error()};  // the icon goes again with tray
    page.trays.emplace(*rid, tray);
    return Json::array({*rid, tray->settings.id});
  }

  // The page's icon with this id, and its number.
  static std::shared_ptr<MenuService::Tray> find(MenuService::Page& page, std::string_view id,
                                                 ResourceId* rid = nullptr) {
    for (auto& [number, held] : page.trays) {
      auto tray = held.lock();
      if (!tray || tray->settings.id != id) continue;
      if (rid) *rid = number;
      return tray;
    }
    return nullptr;
  }

  Result<Json> get_by_id(Invoke& call, MenuService::Page& page) {
    auto id = string_arg(call, "id");
    if (!id) return Failure{id.error()};
    ResourceId rid = 0;
    return find(page, *id, &rid) ? Json(rid) : Json();
  }

  Result<Json> remove_by_id(Invoke& call, MenuService::Page& page) {
    auto id = string_arg(call, "id");
    if (!id) return Failure{id.error()};
    ResourceId rid = 0;
    if (find(page, *id, &rid)) page.store.close(rid);
    return Json();
  }

  // Changes the settings of the icon under "rid" and shows them.
  Result<Json> change(Invoke& call, MenuService::Page& page, Change how) {
    auto rid = rid_arg(call, "rid");
    if (!rid) return Failure{rid.error()};
    auto it = page.trays.find(*rid);
    auto held = it == page.trays.end() ? nullptr : it->second.lock();
    if (!held) {
      return fail("no tray icon has the id " + std::to_string(*rid) +
                  " (it was removed, or this page never made it)");
    }
    MenuService::Tray& tray = *held;
    menu::TraySettings settings = tray.settings;
    if (auto status = (this->*how)(call, settings); !status) return Failure{status.error()};
    if (auto status = tray.icon->update(settings); !status) return Failure{status.error()};
    tray.settings = std::move(settings);
    return Json();
  }

  Result<Json> set_icon(Invoke& call, MenuService::Page& page) {
    return change(call, page, &TrayCommands::read_icon);
  }
  Result<Json> set_menu(Invoke& call, MenuService::Page& page) {
    return change(call, page, &TrayCommands::read_menu);
  }
  Result<Json> set_tooltip(Invoke& call, MenuService::Page& page) {
    return change(call, page, &TrayCommands::tooltip);
  }
  Result<Json> set_title(Invoke& call, MenuService::Page& page) {
    return change(call, page, &TrayCommands::title);
  }
  Result<Json> set_visible(Invoke& call, MenuService::Page& page) {
    return change(call, page, &TrayCommands::visible);
  }
  Result<Json> set_temp_dir_path(Invoke& call, MenuService::Page& page) {
    return change(call, page, &TrayCommands::temp_dir);
  }
  // Template icons (drawn in the desktop's own colour) exist on another desktop only: the
  // flag is checked and changes nothing; the icon still changes.
  Result<Json> set_icon_as_template(Invoke& call, MenuService::Page& page) {
    return change(call, page, &TrayCommands::as_template);
  }
  Result<Json> set_icon_with_as_template(Invoke& call, MenuService::Page& page) {
    return change(call, page, &TrayCommands::icon_as_template);
  }
  Result<Json> set_show_menu_on_left_click(Invoke& call, MenuService::Page& page) {
    return change(call, page, &TrayCommands::on_left_click);
  }

  Status tooltip(Invoke& call, menu::TraySettings& s) {
    return read_text(call, "tooltip", s.tooltip);
  }
  Status title(Invoke& call, menu::TraySettings& s) { return read_text(call, "title", s.title); }
  Status temp_dir(Invoke& call, menu::TraySettings& s) {
    return read_text(call, "path", s.temp_dir);
  }
  Status visible(Invoke& call, menu::TraySettings& s) {
    auto visible = bool_arg(call, "visible");
    if (!visible) return Failure{visible.error()};
    s.visible = *visible;
    return {};
  }
  Status as_template(Invoke& call, menu::TraySettings&) {
    auto flag = bool_arg(call, "as_template");
    if (!flag) return Failure{flag.error()};
    return {};
  }
  Status icon_as_template(Invoke& call, menu::TraySettings& s) {
    if (auto status = as_template(call, s); !status) return status;
    return read_icon(call, s);
  }
  Status on_left_click(Invoke& call, menu::TraySettings& s) {
    auto flag = bool_arg(call, "on_left");
    if (!flag) return Failure{flag.error()};
    s.menu_on_left_click = *flag;
    return {};
  }
  // NOLINTEND(readability-convert-member-functions-to-static)

  MenuService& service_;
  unsigned unnamed_ = 0;  // icons made without an id of the page's
};

}  // namespace

Status add_tray_group(CommandBridge& bridge, MenuService& service) {
  return add_served_group(bridge, "tray",
                          TrayCommands::commands(std::make_shared<TrayCommands>(service)));
}

}  // namespace tovra::shell
