#pragma once

// The page's right-click menu as an app's, not a browser's: the editing and spelling items
// where they apply, Copy Link on links and Copy Image on images, and nothing that navigates
// or opens (Back, Reload, Open Link in New Window, Save Image As, Inspect Element). A page
// that shows its own menu (a contextmenu handler calling preventDefault) gets none of ours.

#include <webkit2/webkit2.h>

namespace tovra::shell::gtk {

// Whether the menu keeps the engine's item with this stock action.
bool keeps_menu_item(WebKitContextMenuAction action) noexcept;

// Trims every right-click menu of view to those items; one left empty does not show.
void keep_menus_to_editing(WebKitWebView* view);

}  // namespace tovra::shell::gtk
