#pragma once

// The question a page that stopped answering puts to the user, as a browser asks it: wait for
// it, or reload it (and lose what it held). The engine reports such a page every few seconds
// until it answers again; the app decides what to do, and takes the question back once the
// reports have stopped (the page answers again):
// https://learn.microsoft.com/microsoft-edge/webview2/concepts/process-related-events

#include <windows.h>

#include <functional>
#include <string_view>

namespace tovra::shell::webview2 {

enum class UnresponsiveAnswer { Wait, Reload };

// The question while it is asked. The program may take it back at any time, before it shows
// too: it then closes as if the user had chosen Wait.
class OpenPrompt {
 public:
  // The dialog is on screen, or (nullptr) gone.
  void shown(HWND dialog) noexcept;
  void take_back() noexcept;
  bool taken_back() const noexcept { return taken_back_; }

 private:
  HWND dialog_ = nullptr;
  bool taken_back_ = false;
};

// Asks, modal to owner; the product's name titles it. It tells open when its dialog shows.
using UnresponsivePrompt =
    std::function<UnresponsiveAnswer(HWND owner, std::string_view product, OpenPrompt& open)>;

// The system's task dialog with "Wait" and "Reload" buttons; a message box where the task
// dialog is missing (no Common Controls 6), which cannot be taken back.
UnresponsiveAnswer ask_about_unresponsive_page(HWND owner, std::string_view product,
                                               OpenPrompt& open) noexcept;

}  // namespace tovra::shell::webview2
