#pragma once

// A page's alert, confirm, prompt and leave-page question, put to the user as the program's own
// dialog: titled with the product's name and showing the page's message only, never the page's
// address (which carries the sign-in's reserved fragment keys). Enter never loses anything: it
// keeps the page in the leave-page question.

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

namespace tovra::shell::webview2 {

enum class PageDialogKind { Alert, Confirm, Prompt, LeavePage };

struct PageDialogRequest {
  PageDialogKind kind = PageDialogKind::Alert;
  // The page's message, cut to a length a dialog can show; empty for the leave-page question,
  // whose words are the program's own.
  std::wstring message;
  // A prompt's text to start with.
  std::wstring default_text;
  // The leave-page question asks about closing the window, not about leaving the page.
  bool closing = false;
};

struct PageDialogAnswer {
  // OK, or Leave / Close in the leave-page question.
  bool accepted = false;
  // A prompt's text when accepted.
  std::wstring text;
};

// Asks, modal to owner, and returns once the user has answered (the dialog runs its own message
// loop).
using PageDialogPrompt = std::function<PageDialogAnswer(HWND owner, std::string_view product,
                                                        const PageDialogRequest& request)>;

// The page's message as a dialog shows it: at most kMaxMessageChars characters (one taller than
// the screen has no buttons to press), the rest marked as cut.
inline constexpr std::size_t kMaxMessageChars = 2000;
std::wstring shown_message(std::wstring message);

// The system's task dialog for alert, confirm and the leave-page question (a message box where
// the task dialog is missing), and a small dialog of the program's own with an edit box for a
// prompt.
PageDialogAnswer ask_page_dialog(HWND owner, std::string_view product,
                                 const PageDialogRequest& request) noexcept;

}  // namespace tovra::shell::webview2
