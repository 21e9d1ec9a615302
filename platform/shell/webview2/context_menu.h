#pragma once

// The page's right-click menu as an app's, not a browser's: the editing and spelling items the
// runtime offers where they apply, Copy link on links and Copy image on images, and nothing that
// navigates, saves, prints, shares or inspects. Items are told apart by their unlocalised
// names, which the runtime keeps the same in every language:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contextmenuitem#get_name
// A page that shows its own menu (a contextmenu handler calling preventDefault) gets none.

#include <string_view>

#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// Whether the menu keeps the runtime's item of this name.
bool keeps_menu_item(std::wstring_view name) noexcept;

// Takes every other item out of items, and the separators left at the ends or next to another.
void keep_editing_items(ICoreWebView2ContextMenuItemCollection& items);

// Trims every right-click menu of view so; one left empty does not show. A runtime before
// ICoreWebView2_11 has no such event and shows its own menu.
void keep_menus_to_editing(ICoreWebView2& view);

}  // namespace tovra::shell::webview2
