/*
 * Cuts the menu WebKit proposes for a right click down to a fixed set of stock actions just before
 * it shows. keep_menus_to_editing connects the handler, which walks the proposed items, collects
 * those keeps_menu_item admits, and swaps in desktop_label's wording where there is one. It then
 * empties the menu and refills it from that list. Nothing carries over from one menu to the next.
 */
#include "shell/gtk/context_menu.h"

#include <vector>

namespace tovra::shell::gtk {
namespace {

// The words a desktop app uses where the engine's are a browser's ("Learn Spelling", "Copy
// Link Location"); null: the engine's own.
const char* desktop_label(WebKitContextMenuAction action) noexcept {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return "Add to Dictionary";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return "Copy Link";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return "Copy Image";
    default:
      return nullptr;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) noexcept {
  // Each entry owns a reference, so the items outlive the remove_all below; a null entry stands
  // for a separator.
  std::vector<WebKitContextMenuItem*> kept;
  bool separator_due = false;
  try {
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
      if (webkit_context_menu_item_is_separator(item)) {
        // A separator is only noted here and added ahead of the next kept item, so none leads,
        // trails or doubles. Back, separator, Copy, separator, Inspect Element comes out as Copy
        // alone.
        separator_due = !kept.empty();
        continue;
      }
      const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
      if (!keeps_menu_item(action)) continue;
      if (separator_due) kept.push_back(nullptr);
      separator_due = false;
      const char* label = desktop_label(action);
      // A new item starts floating and is sunk, an existing one gets a plain reference: either way
      // one unref below balances it.
      kept.push_back(
          label ? WEBKIT_CONTEXT_MENU_ITEM(g_object_ref_sink(
                      webkit_context_menu_item_new_from_stock_action_with_label(action, label)))
                : WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    }
  } catch (...) {
    // Out of memory: no menu rather than the browser's.
  }
  webkit_context_menu_remove_all(menu);
  for (WebKitContextMenuItem* item : kept) {
    if (!item) {
      webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
      continue;
    }
    webkit_context_menu_append(menu, item);
    g_object_unref(item);
  }
  // TRUE tells the engine not to show the menu, FALSE lets it show the trimmed one.
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

}  // namespace

bool keeps_menu_item(WebKitContextMenuAction action) noexcept {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return true;
    // An action not listed above is dropped, so one the engine adds later stays out until it is
    // named here.
    default:
      return false;
  }
}

void keep_menus_to_editing(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
}

}  // namespace tovra::shell::gtk
