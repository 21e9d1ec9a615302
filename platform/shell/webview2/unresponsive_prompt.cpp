#include "shell/webview2/unresponsive_prompt.h"

#include <commctrl.h>

#include <string>
#include <utility>

#include "os/wide_text_win32.h"
#include "shell/webview2/task_dialog.h"

namespace tovra::shell::webview2 {
namespace {

constexpr int kWait = 100;
constexpr int kReload = 101;

HRESULT CALLBACK on_dialog(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the dialog hands back its lpCallbackData as given
  auto* open = reinterpret_cast<OpenPrompt*>(data);
  if (notification == TDN_CREATED) open->shown(dialog);
  if (notification == TDN_DESTROYED) open->shown(nullptr);
  return S_OK;
}

}  // namespace

// The take-back is posted: it may come from the dialog's own loop, inside a handler of its.
void OpenPrompt::shown(HWND dialog) noexcept {
  dialog_ = dialog;
  if (dialog_ && taken_back_) ::PostMessageW(dialog_, TDM_CLICK_BUTTON, kWait, 0);
}

void OpenPrompt::take_back() noexcept {
  if (std::exchange(taken_back_, true)) return;
  if (dialog_) ::PostMessageW(dialog_, TDM_CLICK_BUTTON, kWait, 0);
}

UnresponsiveAnswer ask_about_unresponsive_page(HWND owner, std::string_view product,
                                               OpenPrompt& open) noexcept {
  try {
    auto name = os::to_wide(product.empty() ? std::string_view("The page") : product);
    const std::wstring title = name ? *name : std::wstring(L"The page");
    const std::wstring headline = title + L" isn't responding";
    const std::wstring detail =
        L"The page is busy or has stopped responding. You can wait for it, or reload it; "
        L"reloading may lose what you have not saved.";
    if (TaskDialogIndirectFn show = task_dialog()) {
      const TASKDIALOG_BUTTON buttons[] = {{kWait, L"Wait"}, {kReload, L"Reload"}};
      TASKDIALOGCONFIG config{};
      config.cbSize = sizeof config;
      config.hwndParent = owner;
      config.dwFlags = TDF_POSITION_RELATIVE_TO_WINDOW;
      config.pszWindowTitle = title.c_str();
      config.pszMainIcon = TD_WARNING_ICON;
      config.pszMainInstruction = headline.c_str();
      config.pszContent = detail.c_str();
      config.cButtons = 2;
      config.pButtons = buttons;
      config.nDefaultButton = kWait;
      config.pfCallback = &on_dialog;
      config.lpCallbackData = reinterpret_cast<LONG_PTR>(&open);
      int chosen = kWait;
      if (SUCCEEDED(show(&config, &chosen, nullptr, nullptr))) {
        return chosen == kReload ? UnresponsiveAnswer::Reload : UnresponsiveAnswer::Wait;
      }
    }
    const std::wstring text = headline + L".\n\n" + detail +
                              L"\n\nChoose Retry to reload the page, or Cancel to wait for it.";
    const int chosen = ::MessageBoxW(owner, text.c_str(), title.c_str(),
                                     MB_RETRYCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
    return chosen == IDRETRY ? UnresponsiveAnswer::Reload : UnresponsiveAnswer::Wait;
  } catch (...) {
    // Out of memory: waiting loses nothing.
    return UnresponsiveAnswer::Wait;
  }
}

}  // namespace tovra::shell::webview2
