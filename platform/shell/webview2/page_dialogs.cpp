#include "shell/webview2/context_menu.h"
#include "shell/webview2/engine_text.h"
#include "shell/webview2/runtime_class.h"

namespace tovra::shell::webview2 {
namespace {

using ScriptDialogOpening = Callback<ICoreWebView2ScriptDialogOpeningEventHandler,
                                     IID_ICoreWebView2ScriptDialogOpeningEventHandler,
                                     ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs*>;

// The address the window goes to when the user closes it: only its start matters, which comes
// once the page's leave-page question has been answered "Close" (or the page had none to ask).
constexpr const wchar_t* kCloseCheck = L"about:blank";

PageDialogKind dialog_kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind) noexcept {
  switch (kind) {
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
      return PageDialogKind::Confirm;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT:
      return PageDialogKind::Prompt;
    case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
      return PageDialogKind::LeavePage;
    default:
      return PageDialogKind::Alert;
  }
}

}  // namespace

// The engine's own boxes are titled with the page's address; with them turned off, the engine
// raises ScriptDialogOpening instead, and the page waits for the deferral.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2settings#put_aredefaultscriptdialogsenabled
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#add_scriptdialogopening
void WebView2Runtime::watch_page_dialogs(Window& window, ICoreWebView2Settings& settings) {
  settings.put_AreDefaultScriptDialogsEnabled(FALSE);
  Window* win = &window;
  EventRegistrationToken token{};
  window.view->add_ScriptDialogOpening(
      ScriptDialogOpening::make([win](ICoreWebView2*,
                                      ICoreWebView2ScriptDialogOpeningEventArgs* args) {
        if (args) on_script_dialog(*win, *args);
        return S_OK;
      }).get(),
      &token);
  keep_menus_to_editing(*window.view.get());
}

// The dialog is shown from the window's loop, after this event: a dialog's message loop inside
// the engine's event would re-enter the engine. Until then the page waits on the deferral.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2scriptdialogopeningeventargs#getdeferral
void WebView2Runtime::on_script_dialog(Window& window,
                                       ICoreWebView2ScriptDialogOpeningEventArgs& args) noexcept {
  COREWEBVIEW2_SCRIPT_DIALOG_KIND engine_kind{};
  if (FAILED(args.get_Kind(&engine_kind))) return;
  const PageDialogKind kind = dialog_kind(engine_kind);
  if (kind == PageDialogKind::LeavePage && window.life.leave_agreed()) {
    // The user said "Leave" already; the engine asks again for the program's next load.
    args.Accept();
    return;
  }
  // One page has one dialog at a time; another (a close asked while a question shows) is
  // refused: not accepted is "cancel".
  if (window.page_dialog) return;
  Com<ICoreWebView2Deferral> deferral;
  try {
    PageDialogRequest request;
    request.kind = kind;
    if (kind != PageDialogKind::LeavePage) {
      // The engine's leave-page message is its own fixed text; the page's is ignored, as in
      // browsers.
      LPWSTR message = nullptr;
      static_cast<void>(args.get_Message(&message));
      request.message = shown_message(take_text(message));
    }
    if (kind == PageDialogKind::Prompt) {
      LPWSTR text = nullptr;
      static_cast<void>(args.get_DefaultText(&text));
      request.default_text = take_text(text);
    }
    request.closing = kind == PageDialogKind::LeavePage && window.closing;
    if (FAILED(args.GetDeferral(deferral.put())) || !deferral) return;
    window.page_dialog =
        Window::OpenDialog{Com<ICoreWebView2ScriptDialogOpeningEventArgs>::share(&args), deferral,
                           std::move(request), ++window.dialogs_asked};
  } catch (...) {
    // Out of memory: the page hears "cancel".
    if (deferral) deferral->Complete();
    return;
  }
  window.life.dialog_opened();
  // The time the user spends in the dialog is not the engine's.
  window.commit_timer.stop(window.hwnd);
  ::PostMessageW(window.hwnd, kShowPageDialog, 0, 0);
}

// The dialog runs a message loop of its own, in which anything may happen to the window: it is
// looked up again by its label once the user has answered, and the answer goes to the dialog it
// was asked for only.
void WebView2Runtime::show_page_dialog(Window& window) {
  if (!window.page_dialog || window.page_dialog->shown) return;
  window.page_dialog->shown = true;
  const std::string label = window.label;
  HWND owner = window.hwnd;
  const std::uint64_t asked = window.page_dialog->number;
  const PageDialogRequest request = window.page_dialog->request;
  const PageDialogAnswer answer = page_dialog_
                                      ? page_dialog_(owner, context_.config.product_name, request)
                                      : PageDialogAnswer{};
  auto found = windows_.find(label);
  if (found == windows_.end() || found->second->hwnd != owner) return;
  Window& asker = *found->second;
  if (!asker.page_dialog || asker.page_dialog->number != asked) return;
  end_page_dialog(asker, answer);
}

// The page hears the answer when the deferral completes; the lifecycle first, so that a "Stay"
// has put it back on the page before the page goes on.
void WebView2Runtime::end_page_dialog(Window& window, const PageDialogAnswer& answer) noexcept {
  if (!window.page_dialog) return;
  Window::OpenDialog dialog = std::move(*window.page_dialog);
  window.page_dialog.reset();
  const bool leave_page = dialog.request.kind == PageDialogKind::LeavePage;
  try {
    window.life.dialog_closed(leave_page ? PageDialog::LeavePage : PageDialog::Other,
                              leave_page && answer.accepted);
  } catch (...) {
  }
  if (leave_page && !answer.accepted) {
    window.closing = false;
    // The navigation that asked never starts: the page on screen stays, and nothing loads over
    // it by itself.
    if (!window.life.showing_failure()) ::KillTimer(window.hwnd, kRetryTimerId);
  }
  if (answer.accepted) {
    if (dialog.request.kind == PageDialogKind::Prompt) {
      dialog.args->put_ResultText(answer.text.c_str());
    }
    dialog.args->Accept();
  }
  dialog.deferral->Complete();
  // A program load still under way is watched afresh.
  if (const std::uint64_t watch = window.life.pending_watch()) {
    window.commit_timer.start(window.hwnd, watch);
  }
}

// The close button, Alt+F4, the menus' Close and Quit: the page's leave-page question first. The
// view's Close would skip it (it runs no beforeunload), so the window starts a navigation of its
// own, which the engine lets start only once the page has agreed to go; its start is then
// cancelled, and the page stays for the close-requested listeners, which may keep the window.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#close
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs#put_cancel
void WebView2Runtime::ask_to_close(Window& window) {
  if (!window.config->closable) return;
  // The page's question shows, or its answer is on the way.
  if (window.closing || window.page_dialog) return;
  // No page to ask, or one that does not answer, keeps no window open.
  if (!window.view || window.lost_view || window.asking ||
      FAILED(window.view->Navigate(kCloseCheck))) {
    close_agreed(window);
    return;
  }
  window.closing = true;
}

// The close check's navigation starts: the page has agreed to go. The close goes on from the
// loop, after this event.
bool WebView2Runtime::close_check_started(Window& window, std::string_view url) {
  if (!window.closing || url != "about:blank") return false;
  window.closing = false;
  window.navigation = Window::Navigation{std::string(url)};
  window.navigation.close_check = true;
  ::PostMessageW(window.hwnd, kCloseAgreed, 0, 0);
  return true;
}

// The page has let the window go; the desktop API's close-requested listeners have the last
// word.
void WebView2Runtime::close_agreed(Window& window) {
  if (window.hwnd && close_requested(window)) ::DestroyWindow(window.hwnd);
}

// The page went (its process ended) with its dialog open: the dialog's answer has nobody to go
// to, and the close it held up goes on.
void WebView2Runtime::page_dialog_gone(Window& window) noexcept {
  if (window.page_dialog) end_page_dialog(window, PageDialogAnswer{});
  if (std::exchange(window.closing, false)) ::PostMessageW(window.hwnd, kCloseAgreed, 0, 0);
}

}  // namespace tovra::shell::webview2
