// The page's own dialogs, its right-click menu and the window's close in the WebView2 backend, on
// the engine double: the program's dialogs in place of the engine's (titled with the product, the
// message only, asked from the loop while the page waits), the leave-page question before a
// close, and an app's menu in place of a browser's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_double.h"
#include "runtime_fixture.h"
#include "shell/webview2/commit_timer.h"

namespace tovra::shell::webview2::testing {
namespace {

constexpr const char* kApp = "https://tovra.ai/app/#state=secret";
constexpr const wchar_t* kAppWide = L"https://tovra.ai/app/#state=secret";

class PageDialogsOnTheDouble : public WebView2Runtime {
 protected:
  void show_app() {
    start();
    ASSERT_TRUE(runtime_->load_url("main", kApp));
    pump();
    ASSERT_EQ(view().source, kAppWide);
  }
};

// Each kind as the page meets it: the program's dialog, asked from the window's loop with the
// page still waiting, titled with the product and carrying the message only; the page gets the
// user's answer. The engine's own boxes (titled with the address) never show.
TEST_F(PageDialogsOnTheDouble, ThePagesDialogsAreOursAndThePageGetsTheUsersAnswer) {
  struct Case {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
    PageDialogKind asked;
    const wchar_t* default_text;
    PageDialogAnswer answer;
    bool accepted;
    const wchar_t* returned;
  };
  const Case cases[] = {
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, PageDialogKind::Alert, L"", {true, L""}, true, L""},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM,
       PageDialogKind::Confirm,
       L"",
       {true, L""},
       true,
       L""},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, PageDialogKind::Confirm, L"", {}, false, L""},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT,
       PageDialogKind::Prompt,
       L"draft",
       {true, L"typed"},
       true,
       L"typed"},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, PageDialogKind::Prompt, L"draft", {}, false, L""},
  };
  show_app();
  EXPECT_FALSE(view().settings->default_dialogs());
  for (const Case& c : cases) dialog_answers_.push_back(c.answer);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const std::wstring message = L"Question " + std::to_wstring(i);
    view().page_opens_dialog(cases[i].kind, message, cases[i].default_text);
    pump();
    ASSERT_EQ(page_dialogs_.size(), i + 1);
    const DialogAsked& asked = page_dialogs_[i];
    EXPECT_EQ(asked.owner, window());
    EXPECT_EQ(asked.product, "Tovra AI");
    EXPECT_EQ(asked.raising, 0) << "asked inside the engine's event";
    EXPECT_EQ(asked.page_answered, i) << "the page went on before the user answered";
    EXPECT_EQ(asked.request.kind, cases[i].asked);
    EXPECT_EQ(asked.request.message, message);
    EXPECT_EQ(asked.request.default_text, cases[i].default_text);
    ASSERT_EQ(view().dialog_outcomes.size(), i + 1);
    EXPECT_EQ(view().dialog_outcomes[i].accepted, cases[i].accepted);
    EXPECT_EQ(view().dialog_outcomes[i].text, cases[i].returned);
  }
  EXPECT_TRUE(view().engine_dialogs.empty());
}

// A page waiting in its dialog has not stopped answering: the engine's report asks nothing.
TEST_F(PageDialogsOnTheDouble, APageWaitingInItsDialogIsNotAskedAboutAsUnresponsive) {
  show_app();
  while_asking_ = [this] {
    view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
    pump();
  };
  view().page_opens_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"Saved");
  pump();
  ASSERT_EQ(page_dialogs_.size(), 1U);
  EXPECT_TRUE(prompts_.empty());
  while_asking_ = nullptr;
  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  pump();
  EXPECT_EQ(prompts_.size(), 1U) << "once the dialog has closed, the report is the page's";
}

// The time the user spends in a dialog is not the engine's: the watchdog of the program's load
// under way stops while the dialog is open and starts afresh once it has closed.
TEST_F(PageDialogsOnTheDouble, TheWatchdogDoesNotRunWhileADialogIsOpen) {
  show_app();
  view().network = [](const std::wstring&) { return Answer::of(Answer::NoAnswer); };
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/next"));
  pump();
  const std::size_t navigations = view().navigations.size();
  bool running_while_asked = true;
  while_asking_ = [this, &running_while_asked] {
    running_while_asked = ::KillTimer(window(), CommitTimer::kId) != FALSE;
    ::SendMessageW(window(), WM_TIMER, CommitTimer::kId, 0);
    pump();
  };
  view().page_opens_dialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"Wait");
  pump();
  ASSERT_EQ(page_dialogs_.size(), 1U);
  EXPECT_FALSE(running_while_asked);
  EXPECT_EQ(view().navigations.size(), navigations) << "loaded again while the user was asked";
  EXPECT_TRUE(::KillTimer(window(), CommitTimer::kId)) << "the watchdog runs again";
}

// The leave-page question of a reload: Stay keeps the page as it is, nothing loads; Leave loads.
TEST_F(PageDialogsOnTheDouble, StayKeepsThePageAndLeaveGoesOn) {
  show_app();
  view().leave_guard = true;
  const std::size_t documents = view().documents;
  view().user_reloads();
  pump();
  ASSERT_EQ(page_dialogs_.size(), 1U);
  EXPECT_EQ(page_dialogs_[0].request.kind, PageDialogKind::LeavePage);
  EXPECT_FALSE(page_dialogs_[0].request.closing);
  EXPECT_TRUE(page_dialogs_[0].request.message.empty());
  EXPECT_EQ(view().documents, documents);
  EXPECT_TRUE(gone_.empty());
  dialog_answers_.push_back({});  // Stay (the first)
  dialog_answers_.push_back({});
  dialog_answers_[1].accepted = true;  // Leave
  view().user_reloads();
  pump();
  EXPECT_EQ(view().documents, documents + 1);
  EXPECT_EQ(gone_.size(), 1U);
}

// Closing the window asks the page first, with the close's own words: Close closes (after the
// close-requested listeners), Stay keeps the window and the page, and a page with nothing to
// ask closes at once. Listeners that keep the window keep the page too.
TEST_F(PageDialogsOnTheDouble, ClosingTheWindowLetsThePageAskFirst) {
  struct Case {
    const char* name;
    bool guard;
    bool answer_close;
    bool keep_open;
    bool asked;
    bool closed;
    int close_requests;
  };
  const Case cases[] = {
      {"guarded, Close", true, true, false, true, true, 1},
      {"guarded, Stay", true, false, false, true, false, 0},
      {"unguarded", false, false, false, false, true, 1},
      {"listeners keep it", false, false, true, false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    environment_ = Com<EnvironmentDouble>::adopt(new EnvironmentDouble);
    runtime_.reset();
    page_dialogs_.clear();
    closed_.clear();
    gone_.clear();
    close_requests_ = 0;
    keep_open_ = c.keep_open;
    dialog_answers_ = {PageDialogAnswer{c.answer_close, L""}};
    show_app();
    view().leave_guard = c.guard;
    const std::size_t documents = view().documents;
    HWND hwnd = window();
    ::SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(closed_.empty()) << "closed before the page was asked";
    pump();
    ASSERT_EQ(page_dialogs_.size(), c.asked ? 1U : 0U);
    if (c.asked) {
      EXPECT_EQ(page_dialogs_[0].request.kind, PageDialogKind::LeavePage);
      EXPECT_TRUE(page_dialogs_[0].request.closing);
    }
    EXPECT_EQ(::IsWindow(hwnd) == FALSE, c.closed);
    EXPECT_EQ(closed_.size(), c.closed ? 1U : 0U);
    EXPECT_EQ(close_requests_, c.close_requests);
    if (!c.closed) {
      EXPECT_EQ(view().documents, documents);
      EXPECT_TRUE(gone_.empty());
    }
  }
}

// A second close while the question shows (the tray's Quit, say) asks nothing more; Stay keeps
// the window, and a later close asks again.
TEST_F(PageDialogsOnTheDouble, AnotherCloseWhileThePageAsksAsksNothingMore) {
  show_app();
  view().leave_guard = true;
  HWND hwnd = window();
  while_asking_ = [hwnd] {
    ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
    pump();
  };
  ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(page_dialogs_.size(), 1U);
  EXPECT_TRUE(::IsWindow(hwnd));
  EXPECT_EQ(close_requests_, 0);
  while_asking_ = nullptr;
  dialog_answers_ = {{}, {true, L""}};
  ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(page_dialogs_.size(), 2U);
  EXPECT_FALSE(::IsWindow(hwnd));
}

// The runtime's menu trimmed to an app's: the editing and spelling items, Copy link and Copy
// image, with no separator left at an end or next to another; one with nothing left shows none.
TEST_F(PageDialogsOnTheDouble, TheRightClickMenuIsAnAppsNotABrowsers) {
  struct Case {
    const char* name;
    std::vector<std::wstring> offered;
    std::vector<std::wstring> shown;
  };
  const Case cases[] = {
      {"page",
       {L"back", L"forward", L"reload", L"-", L"saveAs", L"print", L"-", L"share",
        L"inspectElement"},
       {}},
      {"selection",
       {L"emoji", L"-", L"undo", L"redo", L"-", L"cut", L"copy", L"paste", L"pasteAsPlainText",
        L"selectAll", L"-", L"webCapture", L"-", L"inspectElement"},
       {L"emoji", L"-", L"undo", L"redo", L"-", L"cut", L"copy", L"paste", L"pasteAsPlainText",
        L"selectAll"}},
      {"misspelled word",
       {L"spellCheck", L"spellCheck", L"addToDictionary", L"-", L"cut", L"copy", L"paste", L"-",
        L"inspectElement"},
       {L"spellCheck", L"spellCheck", L"addToDictionary", L"-", L"cut", L"copy", L"paste"}},
      {"link",
       {L"openLinkInNewWindow", L"saveLinkAs", L"copyLink", L"-", L"inspectElement"},
       {L"copyLink"}},
      {"image",
       {L"openImageInNewWindow", L"saveImageAs", L"copyImage", L"copyImageLocation", L"-",
        L"createQrCode", L"-", L"inspectElement"},
       {L"copyImage"}},
  };
  show_app();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view().user_right_clicks(c.offered), c.shown);
  }
}

}  // namespace
}  // namespace tovra::shell::webview2::testing
