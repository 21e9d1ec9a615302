// The page's lifecycle in the WebView2 backend, on the engine double's documented event
// orders: what keeps the page (a move within it, a download, a refused navigation), the
// failure screen and its retries, gateway errors, the process faults, and a forged move to
// a reserved fragment key.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_double.h"
#include "runtime_fixture.h"
#include "shell/webview2/commit_timer.h"
#include "shell/webview2/window_messages.h"

namespace tovra::shell::webview2::testing {
namespace {

constexpr const char* kApp = "https://tovra.ai/app/#state=given";
constexpr const wchar_t* kAppWide = L"https://tovra.ai/app/#state=given";

bool contains(const std::wstring& text, const std::wstring& part) {
  return text.find(part) != std::wstring::npos;
}

// A window showing the web app's page, which has asked the program something not yet
// answered.
class PageLifecycleOnTheDouble : public WebView2Runtime {
 protected:
  void show_app() {
    start();
    ASSERT_TRUE(runtime_->load_url("main", kApp));
    pump();
    ASSERT_EQ(view().source, kAppWide);
    view().send_message(kAppWide, LR"({"cmd":"get_csrf_state","id":1})");
    pump();
    ASSERT_EQ(replies_.size(), 1U);
  }
};

// The page stays (its listeners, menus and pending replies too) when nothing replaces it:
// the program's hand-off within the document, the page's own move to a plain fragment, a
// navigation that becomes a download, and one the shell refuses.
TEST_F(PageLifecycleOnTheDouble, WhatCommitsNoNewDocumentKeepsThePage) {
  network_ = [](const std::wstring& url) {
    return url.ends_with(L".zip") ? Answer::of(Answer::Download) : Answer{};
  };
  show_app();
  struct Case {
    const char* name;
    std::function<void()> act;
    const wchar_t* source_after;
  };
  const Case cases[] = {
      {"hand-off", [this] { runtime_->load_url("main", "https://tovra.ai/app/#token=signed"); },
       L"https://tovra.ai/app/#token=signed"},
      {"page's fragment", [this] { view().page_moves_within(L"https://tovra.ai/app/#help"); },
       L"https://tovra.ai/app/#help"},
      {"download", [this] { view().page_navigates(L"https://tovra.ai/files/report.zip"); },
       L"https://tovra.ai/app/#help"},
      {"refused", [this] { view().page_navigates(L"https://tovra.ai/other#state=forged"); },
       L"https://tovra.ai/app/#help"},
  };
  for (const Case& c : cases) {
    c.act();
    pump();
    EXPECT_EQ(view().source, c.source_after) << c.name;
    EXPECT_TRUE(gone_.empty()) << c.name;
    EXPECT_TRUE(view().strings.empty()) << c.name << ": no failure screen";
    EXPECT_EQ(::KillTimer(window(), CommitTimer::kId), FALSE) << c.name << ": no watchdog";
  }
  EXPECT_EQ(view().cancelled, (std::vector<std::wstring>{L"https://tovra.ai/other#state=forged"}));
  // The page that asked is still there: its answer reaches it.
  const std::size_t documents = view().documents;
  replies_[0]("the answer");
  EXPECT_EQ(view().replies,
            (std::vector<std::pair<std::size_t, std::wstring>>{{documents, L"the answer"}}));
}

// A server's redirect raises NavigationStarting again within the navigation: the program's
// own load keeps its fragment through it, a page's navigation cannot pick up a reserved key
// from one, and a refused redirect leaves the page as it was.
TEST_F(PageLifecycleOnTheDouble, RedirectsKeepTheProgramsFragmentAndBringNoneToAPage) {
  network_ = [](const std::wstring& url) {
    if (url == kAppWide) return Answer::redirect(L"https://tovra.ai/login#state=given");
    if (url == L"https://tovra.ai/go") {
      return Answer::redirect(L"https://tovra.ai/app/#state=forged");
    }
    return Answer{};
  };
  start();
  ASSERT_TRUE(runtime_->load_url("main", kApp));
  pump();
  EXPECT_EQ(view().source, L"https://tovra.ai/login#state=given");
  EXPECT_TRUE(view().cancelled.empty());
  const std::size_t documents = view().documents;
  view().page_navigates(L"https://tovra.ai/go");
  pump();
  EXPECT_EQ(view().cancelled, (std::vector<std::wstring>{L"https://tovra.ai/app/#state=forged"}));
  EXPECT_EQ(view().source, L"https://tovra.ai/login#state=given");
  EXPECT_EQ(view().documents, documents);
  EXPECT_TRUE(gone_.empty());
  EXPECT_TRUE(view().strings.empty()) << "a refused redirect is no failed load";
}

// The program's move within the page is announced to the page's fragment guard before it
// is made; a move the page makes itself to a reserved key is put back.
TEST_F(PageLifecycleOnTheDouble, AForgedMoveToAReservedKeyIsUndoneAndTheProgramsIsAnnounced) {
  show_app();
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/#token=signed"));
  ASSERT_EQ(view().executed.size(), 1U);
  EXPECT_TRUE(contains(view().executed[0], L"__tovraFragmentGuard("));
  EXPECT_TRUE(contains(view().executed[0], L"\"https://tovra.ai/app/#token=signed\""));
  const std::size_t navigations = view().navigations.size();
  pump();
  ASSERT_EQ(view().navigations.size(), navigations + 1) << "after the announcement, not before";
  EXPECT_EQ(view().executed.size(), 1U) << "the program's own move stays";

  struct Case {
    const wchar_t* to;
    bool undone;
  };
  const Case moves[] = {
      {L"https://tovra.ai/app/#token=forged", true},
      {L"https://tovra.ai/app/#a=1&state=forged", true},
      {L"https://tovra.ai/app/#section-2", false},
  };
  // The address the page had before, which an undone move goes back to.
  std::wstring accepted = L"https://tovra.ai/app/#token=signed";
  for (const Case& c : moves) {
    const std::size_t executed = view().executed.size();
    view().page_moves_within(c.to);
    pump();
    ASSERT_EQ(view().executed.size(), executed + (c.undone ? 1 : 0)) << wide_to_utf8(c.to);
    if (!c.undone) {
      accepted = c.to;
      continue;
    }
    EXPECT_TRUE(contains(view().executed.back(),
                         L"history.replaceState(history.state, \"\", \"" + accepted + L"\")"))
        << wide_to_utf8(view().executed.back());
  }
}

// Started while the host cannot be reached: the failure screen (a string document, in
// place of the engine's error page), retried after the back-off, on the screen's Retry
// (a reload of the screen), on a reload key and when the network comes back; the page the
// program loaded comes back with its fragment as it was.
TEST_F(PageLifecycleOnTheDouble, AFailedLoadShowsTheScreenAndEachRetryLoadsThePageAsAskedFor) {
  int failures_left = 0;
  network_ = [&failures_left](const std::wstring&) {
    if (failures_left == 0) return Answer{};
    --failures_left;
    return Answer::failure(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  };
  start();
  HWND messages = ::FindWindowExW(HWND_MESSAGE, nullptr, L"TovraDesktopMessages", nullptr);
  ASSERT_NE(messages, nullptr);
  struct Case {
    const char* name;
    std::function<void()> retry;
  };
  const Case cases[] = {
      {"timer",
       [this] {
         ASSERT_TRUE(::KillTimer(window(), kRetryTimerId)) << "the back-off timer runs";
         ::SendMessageW(window(), WM_TIMER, kRetryTimerId, 0);
       }},
      {"the screen's Retry or a reload key", [this] { view().user_reloads(); }},
      {"network back", [messages] { ::PostMessageW(messages, kNetworkBack, 0, 0); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    failures_left = 2;
    const std::size_t screens = view().strings.size();
    // Each case loads a page of its own: loading the address shown would only move within it.
    const std::string url = "https://tovra.ai/app/" + std::to_string(++n) + "#state=given";
    const std::wstring url_wide = wide(url);
    ASSERT_TRUE(runtime_->load_url("main", url)) << c.name;
    pump();
    ASSERT_EQ(view().strings.size(), screens + 1) << c.name;
    EXPECT_TRUE(contains(view().strings.back(), L"Tovra AI")) << c.name;
    EXPECT_EQ(view().source, L"about:blank") << c.name;
    c.retry();
    pump();
    ASSERT_EQ(view().strings.size(), screens + 2) << c.name << ": failed again, shown again";
    c.retry();
    pump();
    EXPECT_EQ(view().source, url_wide) << c.name;
    EXPECT_EQ(view().navigations.back(), url_wide) << c.name;
    EXPECT_EQ(view().strings.size(), screens + 2) << c.name;
    EXPECT_FALSE(::KillTimer(window(), kRetryTimerId)) << c.name << ": no retry once it shows";
    // Only the screen's reloads were refused; every load of the page passed the guard.
    for (const std::wstring& refused : view().cancelled) EXPECT_EQ(refused, L"about:blank");
  }
  // A page that shows reloads as the engine does it, with its fragment.
  const int reloads = view().reloads;
  const std::size_t cancelled = view().cancelled.size();
  view().user_reloads();
  pump();
  EXPECT_EQ(view().reloads, reloads + 1);
  EXPECT_EQ(view().cancelled.size(), cancelled);
  EXPECT_EQ(view().source, L"https://tovra.ai/app/3#state=given");
}

// The screen is the program's own document whatever address the engine gives it: it keeps
// retrying until the page shows, and the failed page it names is what loads.
TEST_F(PageLifecycleOnTheDouble, TheFailureScreenRetriesWhateverAddressTheEngineGivesIt) {
  bool fails = true;
  network_ = [&fails](const std::wstring&) {
    return fails ? Answer::failure(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT) : Answer{};
  };
  start();
  for (const wchar_t* address : {L"about:blank", L"data:text/html;charset=utf-8,%3Chtml%3E"}) {
    SCOPED_TRACE(wide_to_utf8(address));
    view().string_address = address;
    fails = true;
    const std::size_t screens = view().strings.size();
    ASSERT_TRUE(runtime_->load_url("main", kApp));
    pump();
    ASSERT_EQ(view().strings.size(), screens + 1);
    ASSERT_EQ(view().source, address);
    ASSERT_TRUE(::KillTimer(window(), kRetryTimerId)) << "the back-off timer runs";
    fails = false;
    ::SendMessageW(window(), WM_TIMER, kRetryTimerId, 0);
    pump();
    EXPECT_EQ(view().source, kAppWide);
    EXPECT_EQ(view().strings.size(), screens + 1);
    // The next load starts from a page again, not from the screen.
    ASSERT_TRUE(runtime_->load_url("main", "about:blank#x"));
    pump();
  }
}

// Back and Forward never land on an entry the failure screen left in the history: the page
// the user is on stays, whichever way the screen's entry is reached.
TEST_F(PageLifecycleOnTheDouble, HistoryNeverLandsOnTheFailureScreensEntry) {
  int failures_left = 1;
  network_ = [&failures_left](const std::wstring&) {
    if (failures_left == 0) return Answer{};
    --failures_left;
    return Answer::failure(COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED);
  };
  start();
  view().string_address = L"data:text/html,screen";
  ASSERT_TRUE(runtime_->load_url("main", kApp));
  pump();
  ASSERT_EQ(view().strings.size(), 1U);
  view().user_reloads();  // the screen's Retry
  pump();
  ASSERT_EQ(view().source, kAppWide);
  view().page_navigates(L"https://tovra.ai/app/next");
  pump();
  view().user_goes_back();
  pump();
  ASSERT_EQ(view().source, kAppWide);
  const std::size_t documents = view().documents;
  const std::size_t gone = gone_.size();
  view().user_goes_back();  // into the screen's entry
  pump();
  EXPECT_EQ(view().source, kAppWide);
  EXPECT_EQ(view().documents, documents);
  EXPECT_EQ(gone_.size(), gone) << "the page stays";
  EXPECT_EQ(view().cancelled.back(), L"data:text/html,screen");
  EXPECT_FALSE(::KillTimer(window(), kRetryTimerId)) << "no retry: nothing failed";
}

// 502, 503 and 504 for the web app's host are a gateway's page, not the web app; other
// statuses and other hosts' gateway errors are pages like any.
TEST_F(PageLifecycleOnTheDouble, GatewayErrorsOfTheWebAppsHostGetTheScreen) {
  int status = 200;
  network_ = [&status](const std::wstring&) { return Answer::page(status); };
  start();
  struct Case {
    const char* url;
    int status;
    bool screen;
  };
  const Case cases[] = {
      {"https://tovra.ai/app/a", 502, true},  {"https://tovra.ai/app/b", 503, true},
      {"https://tovra.ai/app/c", 504, true},  {"https://tovra.ai/app/d", 404, false},
      {"https://tovra.ai/app/e", 500, false}, {"https://other.test/f", 502, false},
  };
  for (const Case& c : cases) {
    status = c.status;
    const std::size_t screens = view().strings.size();
    ASSERT_TRUE(runtime_->load_url("main", c.url));
    pump();
    EXPECT_EQ(view().strings.size(), screens + (c.screen ? 1 : 0)) << c.url;
  }
}

// A crashed page comes back where the user was (a move within the document included, not the
// hand-off it moved on from) through the engine's own reload, after the engine's error page, which
// is no failed load of the shell's; and not again when it crashes right after.
TEST_F(PageLifecycleOnTheDouble, ACrashedPageReloadsWhereTheUserWasAfterTheEnginesErrorPage) {
  show_app();
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/#token=signed"));
  pump();
  view().page_moves_within(L"https://tovra.ai/app/chat/5");
  pump();
  const std::size_t navigations = view().navigations.size();
  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  pump();
  EXPECT_EQ(view().reloads, 1);
  EXPECT_EQ(view().navigations.size(), navigations) << "reloaded, not navigated";
  EXPECT_FALSE(view().shows_error_page());
  EXPECT_EQ(view().source, L"https://tovra.ai/app/chat/5");
  EXPECT_TRUE(view().cancelled.empty());
  EXPECT_TRUE(view().strings.empty()) << "no failure screen";
  EXPECT_EQ(gone_, (std::vector<std::string>{"main"}));

  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  pump();
  EXPECT_EQ(view().reloads, 1);
  EXPECT_EQ(view().navigations.size(), navigations);
  EXPECT_TRUE(view().shows_error_page()) << "the engine's page stays";
  EXPECT_TRUE(view().strings.empty());
}

// A page that stops answering is the user's to decide about, asked once however often the
// engine reports it, from the window's loop (not inside the engine's event); only "Reload"
// reloads.
TEST_F(PageLifecycleOnTheDouble, AnUnresponsivePageAsksTheUserAndReloadsOnlyWhenTold) {
  answers_ = {UnresponsiveAnswer::Wait, UnresponsiveAnswer::Reload};
  show_app();
  const std::size_t navigations = view().navigations.size();
  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  pump();
  ASSERT_EQ(prompts_.size(), 1U);
  EXPECT_EQ(prompts_[0].owner, window());
  EXPECT_EQ(prompts_[0].product, "Tovra AI");
  EXPECT_EQ(prompts_[0].raising, 0) << "asked from the loop, after the engine's event";
  EXPECT_EQ(view().reloads, 0);
  EXPECT_EQ(view().navigations.size(), navigations);
  EXPECT_TRUE(gone_.empty());

  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  pump();
  ASSERT_EQ(prompts_.size(), 2U);
  EXPECT_EQ(view().reloads, 1);
  EXPECT_TRUE(view().cancelled.empty()) << "the reload passes the guard";
  EXPECT_EQ(gone_, (std::vector<std::string>{"main"}));
}

// The question goes away by itself once the engine stops repeating its report (the page answers
// again), and only then; taken back, it reloads nothing.
TEST_F(PageLifecycleOnTheDouble, TheUnresponsiveQuestionIsTakenBackOnceTheReportsStop) {
  answers_ = {UnresponsiveAnswer::Reload};
  show_app();
  while_prompting_ = [this] {
    ASSERT_NE(open_prompt_, nullptr);
    ASSERT_TRUE(::KillTimer(window(), kHangTimerId)) << "the runtime looks for the reports";
    const auto look = [this] { ::SendMessageW(window(), WM_TIMER, kHangTimerId, 0); };
    for (int i = 0; i < 3; ++i) {
      view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
      pump();
      look();
      EXPECT_FALSE(open_prompt_->taken_back()) << "still hanging, look " << i;
    }
    look();
    EXPECT_FALSE(open_prompt_->taken_back()) << "one quiet look is no proof";
    look();
    EXPECT_TRUE(open_prompt_->taken_back());
  };
  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  pump();
  ASSERT_EQ(prompts_.size(), 1U);
  EXPECT_TRUE(prompts_[0].taken_back);
  EXPECT_EQ(view().reloads, 0);
  EXPECT_FALSE(::KillTimer(window(), kHangTimerId)) << "nothing left to look for";
}

// The browser process went: the view is closed for good, so the window gets a new
// environment and a new view (with the same scripts), which loads the page again.
// The question runs its own message loop: a window closed meanwhile (the tray's Quit) is
// gone when the answer comes, and the answer does nothing.
TEST_F(PageLifecycleOnTheDouble, AWindowClosedDuringTheUnresponsiveQuestionIsLeftAlone) {
  answers_ = {UnresponsiveAnswer::Reload};
  show_app();
  while_prompting_ = [this] { runtime_->close_window("main"); };
  view().fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  pump();
  ASSERT_EQ(prompts_.size(), 1U);
  EXPECT_EQ(closed_, (std::vector<std::string>{"main"}));
  EXPECT_EQ(view().reloads, 0);
}

TEST_F(PageLifecycleOnTheDouble, AnEngineThatExitsIsMadeAnewInTheSameWindow) {
  show_app();
  ASSERT_EQ(environments_, 1);
  const std::vector<std::wstring> scripts = view().scripts;
  environment_->browser_exits(true);
  pump();
  EXPECT_EQ(gone_, (std::vector<std::string>{"main"}));
  EXPECT_EQ(environments_, 2);
  ASSERT_EQ(environment_->controllers.size(), 2U);
  EXPECT_TRUE(environment_->controllers[0]->closed);
  EXPECT_EQ(environment_->parents[1], window());
  ViewDouble& made = *environment_->controllers[1]->view.get();
  EXPECT_EQ(made.scripts, scripts);
  EXPECT_EQ(made.navigations, (std::vector<std::wstring>{kAppWide}));
  EXPECT_EQ(made.source, kAppWide);
  EXPECT_TRUE(made.cancelled.empty());
  const RECT bounds = environment_->controllers[1]->bounds;
  EXPECT_GT(bounds.right - bounds.left, 0);
  // The new view is the window's: the program's loads go to it.
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/settings"));
  pump();
  EXPECT_EQ(made.source, L"https://tovra.ai/app/settings");
}

// The window closes while its engine is being made anew: the new view, arriving later, is
// closed at once and nothing is loaded into it.
TEST_F(PageLifecycleOnTheDouble, AWindowClosedWhileItsEngineIsMadeAnewTakesNoNewView) {
  show_app();
  environment_->browser_exits(true);
  while (environments_ < 2 && pump_one()) {
  }
  ASSERT_EQ(environments_, 2) << "the new environment is on its way";
  runtime_->close_window("main");
  pump();
  EXPECT_EQ(closed_, (std::vector<std::string>{"main"}));
  ASSERT_LE(environment_->controllers.size(), 2U);
  for (const auto& controller : environment_->controllers) {
    EXPECT_TRUE(controller->closed);
    if (controller.get() != environment_->controllers[0].get()) {
      EXPECT_TRUE(controller->view->navigations.empty());
    }
  }
}

// The old browser process holds the profile until it has gone, and its ProcessFailed and
// BrowserProcessExited come in either order: the new engine is made once it has gone.
TEST_F(PageLifecycleOnTheDouble, TheNewEngineWaitsForTheOldBrowserProcessInEitherOrder) {
  show_app();
  HWND messages = ::FindWindowExW(HWND_MESSAGE, nullptr, L"TovraDesktopMessages", nullptr);
  ASSERT_NE(messages, nullptr);
  int expected = 1;
  for (const bool exit_first : {true, false}) {
    SCOPED_TRACE(exit_first ? "exit reported first" : "ProcessFailed first");
    environment_->browser_exits(exit_first);
    pump();
    // Without the exit report the runtime goes on after its first wait.
    if (::KillTimer(messages, kRecoverTimerId))
      ::SendMessageW(messages, WM_TIMER, kRecoverTimerId, 0);
    pump();
    EXPECT_EQ(environments_, ++expected);
    ViewDouble& made = *environment_->controllers.back()->view.get();
    EXPECT_FALSE(environment_->controllers.back()->closed);
    EXPECT_EQ(made.source, kAppWide);
  }
}

// Making the engine anew can fail (the environment, then the view): it is tried again, after
// waits that grow, until the page is back.
TEST_F(PageLifecycleOnTheDouble, AnEngineThatCannotBeMadeAgainIsTriedAgainUntilItIs) {
  show_app();
  HWND messages = ::FindWindowExW(HWND_MESSAGE, nullptr, L"TovraDesktopMessages", nullptr);
  ASSERT_NE(messages, nullptr);
  environment_->failing_environments = 2;
  environment_->failing_controllers = 1;
  environment_->browser_exits(true);
  pump();
  const auto back_on_page = [this] {
    const auto& made = environment_->controllers.back();
    return environment_->controllers.size() > 1 && !made->closed && made->view->source == kAppWide;
  };
  int tries = 0;
  while (!back_on_page() && tries < 6) {
    ASSERT_TRUE(::KillTimer(messages, kRecoverTimerId)) << "gave up after " << tries << " tries";
    ::SendMessageW(messages, WM_TIMER, kRecoverTimerId, 0);
    pump();
    ++tries;
  }
  EXPECT_EQ(tries, 3);
  EXPECT_EQ(environments_, 2);
  EXPECT_TRUE(back_on_page());
  EXPECT_FALSE(::KillTimer(messages, kRecoverTimerId)) << "nothing left to try";
  // The window's program loads go to the new view.
  ASSERT_TRUE(runtime_->load_url("main", "https://tovra.ai/app/settings"));
  pump();
  EXPECT_EQ(environment_->controllers.back()->view->source, L"https://tovra.ai/app/settings");
}

}  // namespace
}  // namespace tovra::shell::webview2::testing
