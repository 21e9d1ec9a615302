#pragma once

// Downloads on WebView2 follow the policy both backends share (navigation/download_policy.h):
// only the web app's own pages may start one, the engine's download panel never shows, and
// the user picks where the file goes in the system's save dialog, which opens after the
// engine's event from the window's message loop while a deferral holds the download.
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2downloadstartingeventargs

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// Asks where to save a file offered under name; nothing when the user dismisses the dialog.
using SaveDialog = std::function<std::optional<std::wstring>(HWND owner, const std::wstring& name)>;

// The system's save dialog (IFileSaveDialog), in the user's Downloads folder, asking before
// it replaces a file.
std::optional<std::wstring> ask_where_to_save(HWND owner, const std::wstring& name);

// Asks where the file offered under name goes, later, from the window's loop; answer runs once with
// the user's choice, or nothing (dismissed, or the window has gone).
using SaveQuestion =
    std::function<void(std::wstring name, std::function<void(std::optional<std::wstring>)> answer)>;

struct DownloadGuard {
  std::string_view shown_page;  // the address of the window's top page
  std::string_view pages_location;
  SaveQuestion ask;
  // Runs with the words for the user once a download that was saved somewhere has ended (inside
  // the engine's event); may be empty.
  std::function<void(std::wstring words)> ended;
};

// The words for the end of a download saved as name: finished, or interrupted for reason. Nothing
// while it is under way, nor for an end that is no news to the user (cancelled, paused).
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2downloadoperation
std::optional<std::wstring> download_end_words(const std::wstring& name,
                                               COREWEBVIEW2_DOWNLOAD_STATE state,
                                               COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

// Decides the download args announces: cancelled at once unless the policy lets it start; else held
// (the engine's deferral) until the save question has been answered, then saved where the user
// chose or cancelled. The engine's own download panel is hidden either way.
void guard_download(ICoreWebView2DownloadStartingEventArgs& args, const DownloadGuard& guard);

}  // namespace tovra::shell::webview2
