#pragma once

// The engine's PermissionRequested events, decided by the shell's policy
// (permission_policy.h): the web app's own origin is asked once per kind and the answer kept
// (permission_store.h); other origins, frames of other origins, and every other kind are
// refused without a word. A request to ask about takes the event's deferral, and the question
// is put from the window's message loop, after the engine's event has returned:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs#getdeferral

#include <windows.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/navigation/permission_store.h"
#include "shell/webview2/com.h"
#include "shell/webview2/sdk.h"

namespace tovra::shell::webview2 {

// Asks question over owner; nothing when the user closed the question unanswered.
using PermissionPrompt =
    std::function<std::optional<PermissionAnswer>(HWND owner, std::wstring_view question)>;

// The system's task dialog with "Allow" and "Don't allow"; a message box where the task
// dialog is missing (no Common Controls 6).
std::optional<PermissionAnswer> ask_permission(HWND owner, std::wstring_view question) noexcept;

struct PermissionSetup {
  std::string product_name;
  std::string pages_location;  // the web app's base address
  std::filesystem::path store_file;
};

class PermissionRequests {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // post runs a task from the window's message loop.
  PermissionRequests(PermissionSetup setup, PermissionPrompt prompt, Post post);

  // Decides view's requests; owner is the window a question sits over. The engine's own
  // record for the web app's origin is made to match the kept answers first, so that a reset
  // counts and the page's permissions.query tells the truth.
  void watch(ICoreWebView2& view, HWND owner);

 private:
  struct Waiting {
    Com<ICoreWebView2PermissionRequestedEventArgs> args;
    Com<ICoreWebView2Deferral> deferral;
    HWND owner;
    std::string top_page;
    std::string requester;
    std::vector<PermissionKind> kinds;
  };

  HRESULT on_requested(ICoreWebView2* view, HWND owner,
                       ICoreWebView2PermissionRequestedEventArgs* args);
  void answer_waiting();
  void align_profile(ICoreWebView2& view);

  PermissionSetup setup_;
  PermissionStore store_;
  PermissionPrompt prompt_;
  Post post_;
  std::deque<Waiting> waiting_;
  bool answering_ = false;
};

}  // namespace tovra::shell::webview2
