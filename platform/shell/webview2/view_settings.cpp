#include "shell/webview2/view_settings.h"

#include "shell/webview2/com.h"

namespace tovra::shell::webview2 {

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2settings6
void settings_for_app_window(ICoreWebView2Settings& settings) {
  Com<ICoreWebView2Settings6> six;
  if (SUCCEEDED(settings.QueryInterface(IID_ICoreWebView2Settings6,
                                        reinterpret_cast<void**>(six.put()))) &&
      six) {
    six->put_IsSwipeNavigationEnabled(FALSE);
  }
}

}  // namespace tovra::shell::webview2
