#include "shell/webview2/context_menu.h"

#include <array>
#include <string>

#include "shell/webview2/com.h"
#include "shell/webview2/engine_text.h"

namespace tovra::shell::webview2 {
namespace {

using ContextMenuRequested = Callback<ICoreWebView2ContextMenuRequestedEventHandler,
                                      IID_ICoreWebView2ContextMenuRequestedEventHandler,
                                      ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs*>;

// The editing commands, the spelling suggestions ("spellCheck") with their "Add to dictionary",
// and the copies of a link or an image. Anything else, including names a later runtime brings,
// is left out: a menu without an item loses less than one with a browser's.
constexpr std::array<std::wstring_view, 13> kKept = {L"undo",       L"redo",
                                                     L"cut",        L"copy",
                                                     L"paste",      L"pasteAsPlainText",
                                                     L"selectAll",  L"emoji",
                                                     L"spellCheck", L"addToDictionary",
                                                     L"copyLink",   L"copyLinkLocation",
                                                     L"copyImage"};

struct Item {
  Com<ICoreWebView2ContextMenuItem> item;
  bool separator = false;
};

Item item_at(ICoreWebView2ContextMenuItemCollection& items, UINT32 index) {
  Item got;
  if (FAILED(items.GetValueAtIndex(index, got.item.put())) || !got.item) return got;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
  got.separator =
      SUCCEEDED(got.item->get_Kind(&kind)) && kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
  return got;
}

bool kept(ICoreWebView2ContextMenuItem& item) {
  LPWSTR name = nullptr;
  if (FAILED(item.get_Name(&name)) || !name) return false;
  return keeps_menu_item(take_text(name));
}

}  // namespace

bool keeps_menu_item(std::wstring_view name) noexcept {
  for (std::wstring_view kept_name : kKept) {
    if (name == kept_name) return true;
  }
  return false;
}

void keep_editing_items(ICoreWebView2ContextMenuItemCollection& items) {
  UINT32 count = 0;
  if (FAILED(items.get_Count(&count))) return;
  // From the end, so that a removal leaves the indexes still to come as they were. A separator
  // stays only between two kept items: one is kept after it (next_kept) and one before it.
  bool next_kept = false;
  for (UINT32 index = count; index-- > 0;) {
    const Item got = item_at(items, index);
    bool keep = false;
    if (got.item && got.separator) {
      keep = next_kept;
      next_kept = false;
    } else if (got.item) {
      keep = kept(*got.item.get());
      if (keep) next_kept = true;
    }
    if (!keep) items.RemoveValueAtIndex(index);
  }
  // A separator left first has nothing kept before it.
  if (SUCCEEDED(items.get_Count(&count)) && count > 0 && item_at(items, 0).separator) {
    items.RemoveValueAtIndex(0);
  }
}

void keep_menus_to_editing(ICoreWebView2& view) {
  Com<ICoreWebView2_11> view11;
  if (FAILED(view.QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(view11.put()))) ||
      !view11) {
    return;
  }
  EventRegistrationToken token{};
  view11->add_ContextMenuRequested(
      ContextMenuRequested::make([](ICoreWebView2*,
                                    ICoreWebView2ContextMenuRequestedEventArgs* args) {
        Com<ICoreWebView2ContextMenuItemCollection> items;
        if (!args || FAILED(args->get_MenuItems(items.put())) || !items) return S_OK;
        keep_editing_items(*items.get());
        UINT32 count = 0;
        // Handled with no menu of our own: none shows.
        // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contextmenurequestedeventargs#put_handled
        if (FAILED(items->get_Count(&count)) || count == 0) args->put_Handled(TRUE);
        return S_OK;
      }).get(),
      &token);
}

}  // namespace tovra::shell::webview2
