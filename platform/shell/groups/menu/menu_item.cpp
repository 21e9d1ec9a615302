/*
 * Translates between the enums of the menu tree and the strings that name or label them, by
 * searching two constant tables from the top. Names must match exactly, case included, and an
 * unknown one gives nothing rather than a default. The views returned point at string literals, so
 * they stay valid for the whole run.
 */
#include "shell/groups/menu/menu_item.h"

#include <array>
#include <utility>

namespace tovra::shell::menu {
namespace {

// Read in both directions, by kind_name and kind_named, so a kind or name listed twice would break
// the round trip: the first row wins.
constexpr std::array<std::pair<ItemKind, std::string_view>, 6> kKinds{{
    {ItemKind::Menu, "Menu"},
    {ItemKind::Submenu, "Submenu"},
    {ItemKind::Normal, "MenuItem"},
    {ItemKind::Check, "Check"},
    {ItemKind::Icon, "Icon"},
    {ItemKind::Predefined, "Predefined"},
}};

struct PredefinedName {
  Predefined item;
  std::string_view name;
  std::string_view text;
};

// A label cannot be derived from its name: "fullscreen" shows "Toggle Full Screen".
constexpr std::array<PredefinedName, 18> kPredefined{{
    {Predefined::Separator, "separator", ""},
    {Predefined::Copy, "copy", "Copy"},
    {Predefined::Cut, "cut", "Cut"},
    {Predefined::Paste, "paste", "Paste"},
    {Predefined::SelectAll, "select_all", "Select All"},
    {Predefined::Undo, "undo", "Undo"},
    {Predefined::Redo, "redo", "Redo"},
    {Predefined::Minimize, "minimize", "Minimize"},
    {Predefined::Maximize, "maximize", "Maximize"},
    {Predefined::Fullscreen, "fullscreen", "Toggle Full Screen"},
    {Predefined::Hide, "hide", "Hide"},
    {Predefined::HideOthers, "hide_others", "Hide Others"},
    {Predefined::ShowAll, "show_all", "Show All"},
    {Predefined::CloseWindow, "close_window", "Close Window"},
    {Predefined::Quit, "quit", "Quit"},
    {Predefined::About, "about", "About"},
    {Predefined::Services, "services", "Services"},
    {Predefined::BringAllToFront, "bring_all_to_front", "Bring All to Front"},
}};

}  // namespace

std::string_view kind_name(ItemKind kind) {
  for (const auto& [k, name] : kKinds) {
    if (k == kind) return name;
  }
  // Reached only by a kind without a row in kKinds; kind_named would turn this name back into
  // Normal.
  return "MenuItem";
}

std::optional<ItemKind> kind_named(std::string_view name) {
  for (const auto& [kind, n] : kKinds) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

std::optional<Predefined> predefined_named(std::string_view name) {
  for (const auto& entry : kPredefined) {
    if (entry.name == name) return entry.item;
  }
  return std::nullopt;
}

std::string_view default_text(Predefined item) {
  for (const auto& entry : kPredefined) {
    if (entry.item == item) return entry.text;
  }
  return "";
}

}  // namespace tovra::shell::menu
