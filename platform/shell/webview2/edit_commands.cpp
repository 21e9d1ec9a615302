/*
 * Runs an editing command in the page by sending the engine its keyboard shortcut, Ctrl and a
 * letter, as two DevTools key events, down and then up. The table gives the letter, and key_event
 * builds the JSON for each event.
 */
#include "shell/webview2/edit_commands.h"

#include <array>
#include <string>

namespace tovra::shell::webview2 {
namespace {

struct EditKey {
  std::string_view command;
  // An upper-case letter, whose character code is also its Windows virtual key code.
  wchar_t key;
};

// Each command with the key Chromium binds to it on Windows (always with Ctrl).
constexpr std::array<EditKey, 6> kKeys{{
    {"copy", L'C'},
    {"cut", L'X'},
    {"paste", L'V'},
    {"selectAll", L'A'},
    {"undo", L'Z'},
    {"redo", L'Y'},
}};

// Input.dispatchKeyEvent: modifiers 2 is Ctrl; "commands" names the editing commands the key
// runs: https://chromedevtools.github.io/devtools-protocol/tot/Input/#method-dispatchKeyEvent
std::wstring key_event(std::wstring_view type, const EditKey& key, std::string_view command) {
  // For copy, L'C' is 67, so this is 67 - 65 + 97 = 99, L'c'. The event then carries key code 67,
  // key "c" and code "KeyC".
  const wchar_t lower = static_cast<wchar_t>(key.key - L'A' + L'a');
  std::wstring json = L"{\"type\":\"";
  json += type;
  json += L"\",\"modifiers\":2,\"windowsVirtualKeyCode\":";
  json += std::to_wstring(static_cast<int>(key.key));
  json += L",\"key\":\"";
  json += lower;
  json += L"\",\"code\":\"Key";
  json += key.key;
  json += L"\"";
  // Only the press names the command; on the release too it could run twice.
  if (type == L"rawKeyDown") {
    json += L",\"commands\":[\"";
    // Widens byte by byte, which is right for the plain ASCII names in kKeys.
    json += std::wstring(command.begin(), command.end());
    json += L"\"]";
  }
  return json + L"}";
}

}  // namespace

// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2#calldevtoolsprotocolmethod
bool run_edit_command(ICoreWebView2& view, std::string_view command) {
  for (const EditKey& key : kKeys) {
    if (key.command != command) continue;
    // The release is sent only if the press was accepted. With no completion handler, true means
    // that the engine took both calls, not that the page changed.
    return SUCCEEDED(view.CallDevToolsProtocolMethod(L"Input.dispatchKeyEvent",
                                                     key_event(L"rawKeyDown", key, command).c_str(),
                                                     nullptr)) &&
           SUCCEEDED(view.CallDevToolsProtocolMethod(
               L"Input.dispatchKeyEvent", key_event(L"keyUp", key, command).c_str(), nullptr));
  }
  return false;
}

}  // namespace tovra::shell::webview2
