#pragma once

// The question a page that stopped answering puts to the user, as a browser asks it: wait for
// it, or reload it (and lose what it held). The engine reports such a page every few seconds
// until it answers again; the app decides what to do:
// https://learn.microsoft.com/microsoft-edge/webview2/concepts/process-related-events

#include <windows.h>

#include <functional>
#include <string_view>

namespace tovra::shell::webview2 {

enum class UnresponsiveAnswer { Wait, Reload };

// Asks, modal to owner; the product's name titles it.
using UnresponsivePrompt = std::function<UnresponsiveAnswer(HWND owner, std::string_view product)>;

// The system's task dialog with "Wait" and "Reload" buttons; a message box where the task
// dialog is missing (no Common Controls 6).
UnresponsiveAnswer ask_about_unresponsive_page(HWND owner, std::string_view product) noexcept;

}  // namespace tovra::shell::webview2
