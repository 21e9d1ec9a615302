// The program's own dialog for a page's prompt, made and answered for real under Wine: titled with
// the product's name, the page's message and its default text shown, and what the user typed
// returned on OK only. And the cut of a message too long for a dialog.

#include "shell/webview2/page_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tovra::shell::webview2 {
namespace {

constexpr UINT kInside = WM_APP + 0x300;

// Runs inside the dialog's own message loop, which dispatches the owner's posted message once the
// dialog is there.
std::function<void()> g_inside;

LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != kInside) return ::DefWindowProcW(hwnd, msg, wparam, lparam);
  if (g_inside) g_inside();
  return 0;
}

std::wstring text_of(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

struct Found {
  HWND owner;
  HWND window = nullptr;
};

// The window this thread has open with owner as its owner.
HWND owned_by(HWND owner) {
  Found found{owner};
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* sought = reinterpret_cast<Found*>(data);
        if (::GetWindow(hwnd, GW_OWNER) != sought->owner) return TRUE;
        sought->window = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

// The dialog's child of the given class.
HWND child_of_class(HWND dialog, const wchar_t* cls) {
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    wchar_t name[32] = {};
    ::GetClassNameW(child, name, 32);
    if (::lstrcmpiW(name, cls) == 0) return child;
  }
  return nullptr;
}

// A window to own the dialogs, of a class of its own that runs owner_proc.
HWND make_owner(const wchar_t* class_name) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpszClassName = class_name;
  cls.hInstance = ::GetModuleHandleW(nullptr);
  cls.lpfnWndProc = &owner_proc;
  ::RegisterClassExW(&cls);
  return ::CreateWindowExW(0, cls.lpszClassName, L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                           nullptr, nullptr, cls.hInstance, nullptr);
}

TEST(PageDialogPrompt, ShowsThePagesWordsUnderTheProductAndReturnsWhatWasTypedOnOkOnly) {
  HWND owner = make_owner(L"TovraPromptOwnerTest");
  ASSERT_TRUE(owner);
  struct Case {
    WORD button;
    PageDialogAnswer expected;
  };
  const Case cases[] = {{IDOK, {true, L"typed"}}, {IDCANCEL, {false, L""}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    std::wstring title;
    std::wstring shown;
    std::wstring default_text;
    g_inside = [&] {
      HWND dialog = owned_by(owner);
      ASSERT_TRUE(dialog);
      title = text_of(dialog);
      shown = text_of(child_of_class(dialog, L"Static"));
      HWND edit = child_of_class(dialog, L"Edit");
      default_text = text_of(edit);
      ::SetWindowTextW(edit, L"typed");
      ::SendMessageW(dialog, WM_COMMAND, c.button, 0);
    };
    ::PostMessageW(owner, kInside, 0, 0);
    const PageDialogAnswer answer =
        ask_page_dialog(owner, "Tovra AI", {PageDialogKind::Prompt, L"Name?", L"draft", false});
    EXPECT_EQ(title, L"Tovra AI");
    EXPECT_EQ(shown, L"Name?");
    EXPECT_EQ(default_text, L"draft");
    EXPECT_EQ(answer.accepted, c.expected.accepted);
    EXPECT_EQ(answer.text, c.expected.text);
  }
  g_inside = nullptr;
  ::DestroyWindow(owner);
}

// Enter in the leave-page question keeps the page, whichever question it is; the product's name
// titles it.
TEST(PageDialogLeavePage, EnterStays) {
  HWND owner = make_owner(L"TovraLeaveOwnerTest");
  ASSERT_TRUE(owner);
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing);
    std::wstring title;
    g_inside = [&] {
      HWND dialog = owned_by(owner);
      ASSERT_TRUE(dialog);
      title = text_of(dialog);
      HWND focus = ::GetFocus();
      ::PostMessageW(focus ? focus : dialog, WM_KEYDOWN, VK_RETURN, 0);
    };
    ::PostMessageW(owner, kInside, 0, 0);
    const PageDialogAnswer answer =
        ask_page_dialog(owner, "Tovra AI", {PageDialogKind::LeavePage, L"", L"", closing});
    EXPECT_EQ(title, L"Tovra AI");
    EXPECT_FALSE(answer.accepted);
  }
  g_inside = nullptr;
  ::DestroyWindow(owner);
}

TEST(PageDialogMessage, ALongMessageIsCutWithoutSplittingACharacter) {
  const std::wstring longest(kMaxMessageChars, L'a');
  EXPECT_EQ(shown_message(L"short"), L"short");
  EXPECT_EQ(shown_message(longest), longest);
  EXPECT_EQ(shown_message(longest + L"b"), longest + L"\u2026");
  // A character outside the basic plane across the limit goes whole.
  const std::wstring pair = std::wstring(kMaxMessageChars - 1, L'a') + L"\U0001F600";
  EXPECT_EQ(shown_message(pair + L"b"), std::wstring(kMaxMessageChars - 1, L'a') + L"\u2026");
}

}  // namespace
}  // namespace tovra::shell::webview2
