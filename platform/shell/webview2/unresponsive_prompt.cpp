#include "shell/webview2/unresponsive_prompt.h"

#include <commctrl.h>

#include <string>

#include "os/wide_text_win32.h"
#include "shell/webview2/task_dialog.h"

namespace tovra::shell::webview2 {
namespace {

constexpr int kWait = 100;
constexpr int kReload = 101;

}  // namespace

UnresponsiveAnswer ask_about_unresponsive_page(HWND owner, std::string_view product) noexcept {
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
