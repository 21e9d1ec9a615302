#pragma once

// The page's own dialogs and right-click menu as the engine double raises them: a
// ScriptDialogOpening whose page waits for the app's answer, and a ContextMenuRequested with the
// runtime's own list of items, which the app may trim.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "handled_args.h"
#include "shell/webview2/com.h"
#include "webview2_stubs.h"

namespace tovra::shell::webview2::testing {

inline HRESULT copy_dialog_text(const std::wstring& text, LPWSTR* out) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  std::copy(text.c_str(), text.c_str() + text.size() + 1, *out);
  return S_OK;
}

// The page's script stops until the handler returns, or, when it took a deferral, until the
// deferral completes; Accept is OK (Leave for beforeunload), none is Cancel, and ResultText is
// what prompt() returns when accepted. Message is empty for beforeunload.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2scriptdialogopeningeventargs
class ScriptDialogArgs final : public ICoreWebView2ScriptDialogOpeningEventArgsStub {
 public:
  ScriptDialogArgs(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring uri, std::wstring message,
                   std::wstring default_text, std::function<void(bool, std::wstring)> answered)
      : kind_(kind),
        uri_(std::move(uri)),
        message_(std::move(message)),
        default_text_(std::move(default_text)),
        answered_(std::move(answered)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_dialog_text(uri_, out); }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* out) override {
    *out = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* out) override {
    return copy_dialog_text(message_, out);
  }
  HRESULT STDMETHODCALLTYPE Accept() override {
    if (answered_now_) return E_UNEXPECTED;
    accepted_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* out) override {
    return copy_dialog_text(default_text_, out);
  }
  HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* out) override {
    return copy_dialog_text(result_, out);
  }
  HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
    result_ = text ? text : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override {
    ++deferrals_;
    *out = new Deferral(this);
    return S_OK;
  }
  void handler_returned() {
    if (deferrals_ == 0) answer();
  }

 private:
  // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2deferral
  class Deferral final : public ICoreWebView2DeferralStub {
   public:
    explicit Deferral(ScriptDialogArgs* args) : args_(Com<ScriptDialogArgs>::share(args)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
      if (args_->answered_now_) return E_UNEXPECTED;
      args_->answer();
      return S_OK;
    }

   private:
    Com<ScriptDialogArgs> args_;
  };
  void answer() {
    answered_now_ = true;
    if (answered_)
      answered_(accepted_, kind_ == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT && accepted_
                               ? result_
                               : std::wstring());
  }
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
  std::wstring uri_;
  std::wstring message_;
  std::wstring default_text_;
  std::function<void(bool, std::wstring)> answered_;
  std::wstring result_;
  bool accepted_ = false;
  bool answered_now_ = false;
  int deferrals_ = 0;
};

// One of the runtime's own menu items, named as the reference names them: the English label in
// lower camel case, "spellCheck" for a spelling suggestion:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contextmenuitem#get_name
class MenuItemDouble final : public ICoreWebView2ContextMenuItemStub {
 public:
  MenuItemDouble(std::wstring name, INT32 command, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind)
      : name_(std::move(name)), command_(command), kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return copy_dialog_text(name_, out); }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* out) override { return copy_dialog_text(name_, out); }
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* out) override {
    *out = command_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* out) override {
    *out = kind_;
    return S_OK;
  }

 private:
  std::wstring name_;
  INT32 command_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
};

// The menu's items in order; an index past the end is an invalid argument:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contextmenuitemcollection
class MenuItemsDouble final : public ICoreWebView2ContextMenuItemCollectionStub {
 public:
  std::vector<Com<ICoreWebView2ContextMenuItem>> items;
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override {
    *out = static_cast<UINT32>(items.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** out) override {
    if (index >= items.size()) return E_INVALIDARG;
    items[index]->AddRef();
    *out = items[index].get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    if (index >= items.size()) return E_INVALIDARG;
    items.erase(items.begin() + index);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index,
                                               ICoreWebView2ContextMenuItem* item) override {
    if (index > items.size() || !item) return E_INVALIDARG;
    items.insert(items.begin() + index, Com<ICoreWebView2ContextMenuItem>::share(item));
    return S_OK;
  }
};

// Handled with no menu of the app's own shows none; otherwise the runtime shows what is left of
// MenuItems:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2contextmenurequestedeventargs
class MenuArgs final : public WithHandled<ICoreWebView2ContextMenuRequestedEventArgsStub> {
 public:
  Com<MenuItemsDouble> items = Com<MenuItemsDouble>::adopt(new MenuItemsDouble);
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** out) override {
    items->AddRef();
    *out = items.get();
    return S_OK;
  }
};

}  // namespace tovra::shell::webview2::testing
