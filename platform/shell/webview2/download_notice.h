#pragma once

// The word a user gets when a download has ended, finished or failed: a notice that asks nothing
// and goes by itself, as a browser's download bubble does.

#include <windows.h>

#include <functional>
#include <string>

namespace tovra::shell::webview2 {

// Tells the user words about owner's download (owner may be gone: nullptr); title names the
// program.
using DownloadNotice =
    std::function<void(HWND owner, const std::wstring& title, const std::wstring& words)>;

// A balloon from a notification-area icon of its own (the owner's small icon), which goes when the
// balloon does. Where there is no notification area, nothing shows.
// https://learn.microsoft.com/windows/win32/api/shellapi/ns-shellapi-notifyicondataw
void show_download_notice(HWND owner, const std::wstring& title,
                          const std::wstring& words) noexcept;

}  // namespace tovra::shell::webview2
