// One window's page through the engine's reports: when the page is gone, when the watchdog
// runs, what the failure screen retries, what process faults do.

#include "shell/navigation/page_lifecycle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "shell/navigation/failure_page.h"

namespace tovra::shell {
namespace {

using Verdict = PageLifecycle::StartVerdict;
using std::chrono::milliseconds;

constexpr const char* kStart = "https://tovra.ai/app/#csrf_state=s1";
constexpr const char* kHandOff = "https://tovra.ai/app/#auth_token=t&auth_email=&auth_name=";

PageLifecycle make() {
  return PageLifecycle({"csrf_state", "auth_token", "auth_email", "auth_name"}, "https://tovra.ai");
}

// The first load, started and committed as both engines report it.
void load_start_page(PageLifecycle& page) {
  const auto load = page.program_load(kStart, "");
  ASSERT_NE(load.watch, 0U);
  ASSERT_EQ(page.started({kStart, NavigationKind::NewDocument}), Verdict::Allow);
  ASSERT_TRUE(page.committed(NavigationKind::NewDocument));
}

TEST(PageLifecycle, TheHandOffIsASameDocumentMoveThatNoWatchdogWaitsFor) {
  PageLifecycle page = make();
  load_start_page(page);
  const auto hand_off = page.program_load(kHandOff, kStart);
  EXPECT_EQ(hand_off.watch, 0U);
  EXPECT_EQ(page.started({kHandOff, NavigationKind::SameDocument}), Verdict::Allow);
  EXPECT_FALSE(page.committed(NavigationKind::SameDocument));  // the page and its listeners stay
}

TEST(PageLifecycle, AProgramLoadOfAnotherDocumentIsWatchedAndAskedForOnce) {
  PageLifecycle page = make();
  load_start_page(page);
  const auto load = page.program_load("https://tovra.ai/app/other", kStart);
  ASSERT_NE(load.watch, 0U);
  EXPECT_EQ(page.commit_overdue(load.watch), "https://tovra.ai/app/other");
  EXPECT_EQ(page.commit_overdue(load.watch), std::nullopt);
}

TEST(PageLifecycle, ADownloadLeavesThePageAndStopsTheWatchdog) {
  PageLifecycle page = make();
  load_start_page(page);
  const auto load = page.program_load("https://tovra.ai/files/report.pdf", kStart);
  ASSERT_EQ(page.started({load.url, NavigationKind::NewDocument}), Verdict::Allow);
  page.download_started();
  EXPECT_EQ(page.commit_overdue(load.watch), std::nullopt);
}

TEST(PageLifecycle, ReservedKeysPassOnlyInTheProgramsOwnLoads) {
  struct Case {
    const char* name;
    NavigationStart navigation;
    Verdict verdict;
  };
  const Case cases[] = {
      {"a page's hash change", {kHandOff, NavigationKind::SameDocument}, Verdict::Refuse},
      {"a page's new document", {kHandOff, NavigationKind::NewDocument}, Verdict::Refuse},
      {"a plain move",
       {"https://tovra.ai/app/#chat=1", NavigationKind::SameDocument},
       Verdict::Allow},
  };
  for (const Case& c : cases) {
    PageLifecycle page = make();
    load_start_page(page);
    EXPECT_EQ(page.started(c.navigation), c.verdict) << c.name;
  }
}

TEST(PageLifecycle, AFailedLoadShowsTheScreenAndRetriesWithBackOff) {
  PageLifecycle page = make();
  page.program_load(kStart, "");
  ASSERT_EQ(page.started({kStart, NavigationKind::NewDocument}), Verdict::Allow);
  std::vector<milliseconds> delays;
  for (int i = 0; i < 8; ++i) {
    const auto screen = page.failed(kStart, LoadFailure::Unreachable);
    ASSERT_TRUE(screen.has_value());
    EXPECT_EQ(screen->failed_url, kStart);
    delays.push_back(screen->retry_in);
    // The screen's own document is no page of the web app.
    EXPECT_FALSE(page.committed(NavigationKind::NewDocument, true));
    ASSERT_EQ(page.retry_due(), kStart);
    // Retrying is a program load: it may carry the state token again, and it is watched
    // even though only the fragment would tell it apart from the screen's address.
    const auto again = page.program_load(*page.retry_due(), kStart);
    EXPECT_NE(again.watch, 0U);
    ASSERT_EQ(page.started({kStart, NavigationKind::NewDocument}), Verdict::Allow);
  }
  const std::vector<milliseconds> expected{
      milliseconds{2000},  milliseconds{4000},  milliseconds{8000},  milliseconds{16000},
      milliseconds{32000}, milliseconds{60000}, milliseconds{60000}, milliseconds{60000}};
  EXPECT_EQ(delays, expected);
  // The page shows at last: no screen, and the back-off starts over.
  EXPECT_TRUE(page.committed(NavigationKind::NewDocument));
  EXPECT_FALSE(page.showing_failure());
  EXPECT_EQ(page.retry_due(), std::nullopt);
  const auto next = page.failed(kStart, LoadFailure::Interrupted);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->retry_in, milliseconds{2000});
}

TEST(PageLifecycle, ACancelledLoadShowsNothing) {
  PageLifecycle page = make();
  load_start_page(page);
  EXPECT_EQ(page.failed("https://tovra.ai/app/x", LoadFailure::Cancelled), std::nullopt);
  EXPECT_FALSE(page.showing_failure());
}

TEST(PageLifecycle, AReloadOfTheScreenBecomesARetryOfThePageThatFailed) {
  PageLifecycle page = make();
  page.program_load(kStart, "");
  page.failed(kStart, LoadFailure::Unreachable);
  // The screen's script reloads its own document (about:blank under WebKitGTK's screen).
  EXPECT_EQ(page.started({"about:blank", NavigationKind::Reload}), Verdict::Retry);
  EXPECT_EQ(page.reload_requested(), kStart);
  // The engine's reload of the address under the screen is the retry itself, state token
  // and all.
  page.program_load(*page.retry_due(), kStart);
  EXPECT_EQ(page.started({kStart, NavigationKind::Reload}), Verdict::Allow);
  // Without the screen a reload key is the engine's own reload.
  PageLifecycle shown = make();
  load_start_page(shown);
  EXPECT_EQ(shown.reload_requested(), std::nullopt);
}

TEST(PageLifecycle, TheScreenReplacingAPageOfTheWebAppMakesThatPageGone) {
  PageLifecycle page = make();
  load_start_page(page);
  ASSERT_TRUE(page.failed("https://tovra.ai/app/next", LoadFailure::Unreachable));
  EXPECT_TRUE(page.committed(NavigationKind::NewDocument, true));
  // The next screen replaces only the screen.
  ASSERT_TRUE(page.failed("https://tovra.ai/app/next", LoadFailure::Unreachable));
  EXPECT_FALSE(page.committed(NavigationKind::NewDocument, true));
}

TEST(PageLifecycle, AnOverdueLoadIsAnnouncedAgain) {
  PageLifecycle page = make();
  const auto load = page.program_load(kStart, "");
  // The engine decided the first request, then dropped it.
  ASSERT_EQ(page.started({kStart, NavigationKind::NewDocument}), Verdict::Allow);
  ASSERT_EQ(page.commit_overdue(load.watch), kStart);
  EXPECT_EQ(page.started({kStart, NavigationKind::NewDocument}), Verdict::Allow);
}

TEST(PageLifecycle, ACrashReloadFollowsTheAddressOnScreen) {
  using Clock = PageLifecycle::Clock;
  struct Case {
    const char* name;
    const char* moved_to;
    const char* reloaded;
  };
  const Case cases[] = {
      {"the hand-off", kHandOff, kHandOff},
      {"the web app's own route", "https://tovra.ai/app/chat/5", "https://tovra.ai/app/chat/5"},
      // Turned back by the guard at once; a reload never brings it into a new document.
      {"a page's forged hash change", "https://tovra.ai/app/#auth_token=forged", kStart},
  };
  for (const Case& c : cases) {
    PageLifecycle page = make();
    load_start_page(page);
    page.address_changed(kStart);
    if (std::string(c.moved_to) == kHandOff) {
      page.program_load(kHandOff, kStart);
      ASSERT_EQ(page.started({kHandOff, NavigationKind::SameDocument}), Verdict::Allow);
    }
    page.address_changed(c.moved_to);
    ASSERT_EQ(page.process_fault(ProcessFault::Crashed, Clock::now()), ProcessAction::Reload);
    EXPECT_EQ(page.reload_target(), c.reloaded) << c.name;
    // WebKitGTK reports the reload of a crashed page as a plain navigation.
    EXPECT_EQ(page.started({c.reloaded, NavigationKind::NewDocument}), Verdict::Allow) << c.name;
  }
}

TEST(PageLifecycle, GatewayErrorsOfTheAppsHostAreFailures) {
  const PageLifecycle page = make();
  EXPECT_TRUE(page.response_fails("https://tovra.ai/app/", 502));
  EXPECT_TRUE(page.response_fails("https://tovra.ai/app/#csrf_state=s", 503));
  EXPECT_TRUE(page.response_fails("https://tovra.ai/app/", 504));
  EXPECT_FALSE(page.response_fails("https://tovra.ai/app/", 500));
  EXPECT_FALSE(page.response_fails("https://tovra.ai/app/", 200));
  EXPECT_FALSE(page.response_fails("https://other.example/", 502));
  EXPECT_FALSE(page.response_fails("https://tovra.ai:8443/app/", 502));
}

TEST(PageLifecycle, ProcessFaultsAsABrowserHandlesThem) {
  using Clock = PageLifecycle::Clock;
  PageLifecycle page = make();
  load_start_page(page);
  const Clock::time_point now = Clock::now();
  EXPECT_EQ(page.process_fault(ProcessFault::Unresponsive, now), ProcessAction::AskUser);
  EXPECT_EQ(page.process_fault(ProcessFault::Crashed, now), ProcessAction::Reload);
  // The crash reload carries the state token the program gave the page: it passes the guard.
  EXPECT_EQ(page.reload_target(), kStart);
  EXPECT_EQ(page.started({kStart, NavigationKind::Reload}), Verdict::Allow);
  EXPECT_EQ(page.process_fault(ProcessFault::Crashed, now + std::chrono::seconds(3)),
            ProcessAction::StayEmpty);
  EXPECT_EQ(page.process_fault(ProcessFault::Crashed, now + std::chrono::seconds(30)),
            ProcessAction::Reload);
  EXPECT_EQ(page.process_fault(ProcessFault::EngineGone, now), ProcessAction::Recreate);
}

TEST(PageLifecycle, APageDialogHoldsBackEveryLoadTheProgramWouldStartByItself) {
  PageLifecycle page = make();
  load_start_page(page);
  const auto load = page.program_load("https://tovra.ai/app/other", kStart);
  ASSERT_EQ(page.pending_watch(), load.watch);
  page.dialog_opened();
  EXPECT_TRUE(page.waits_for_user());  // not unresponsive
  EXPECT_FALSE(page.may_load_by_itself());
  EXPECT_EQ(page.commit_overdue(load.watch), std::nullopt);
  page.dialog_closed(PageDialog::Other, false);
  EXPECT_FALSE(page.waits_for_user());
  // The watchdog starts afresh and may still ask once.
  EXPECT_EQ(page.pending_watch(), load.watch);
  EXPECT_EQ(page.commit_overdue(load.watch), "https://tovra.ai/app/other");
}

TEST(PageLifecycle, StayInTheLeavePageQuestionKeepsThePageAndLoadsNothingOverIt) {
  // A reload of the page by the user while the host is down, and a failed load whose screen
  // the engine asks about again.
  for (const bool screen_asked : {false, true}) {
    PageLifecycle page = make();
    load_start_page(page);
    page.address_changed(kStart);
    const auto load = page.program_load("https://tovra.ai/app/next", kStart);
    if (screen_asked) {
      ASSERT_TRUE(page.failed("https://tovra.ai/app/next", LoadFailure::Unreachable));
    }
    page.dialog_opened();
    page.dialog_closed(PageDialog::LeavePage, false);
    EXPECT_FALSE(page.showing_failure()) << screen_asked;
    EXPECT_EQ(page.retry_by_itself(), std::nullopt) << screen_asked;
    EXPECT_EQ(page.pending_watch(), 0U) << screen_asked;
    EXPECT_EQ(page.commit_overdue(load.watch), std::nullopt) << screen_asked;
    EXPECT_FALSE(page.may_load_by_itself()) << screen_asked;
    EXPECT_EQ(page.reload_target(), kStart) << screen_asked;
    // The user's own reload is the way on.
    page.reload_current(page.reload_target());
    EXPECT_TRUE(page.may_load_by_itself()) << screen_asked;
  }
}

TEST(PageLifecycle, LeaveIsAskedOncePerPage) {
  PageLifecycle page = make();
  load_start_page(page);
  EXPECT_FALSE(page.leave_agreed());
  page.dialog_opened();
  page.dialog_closed(PageDialog::LeavePage, true);
  // The load fails: the failure screen's own load over the page is not asked about again.
  EXPECT_TRUE(page.leave_agreed());
  ASSERT_TRUE(page.failed(kStart, LoadFailure::Unreachable));
  EXPECT_TRUE(page.leave_agreed());
  EXPECT_TRUE(page.may_load_by_itself());
  EXPECT_TRUE(page.committed(NavigationKind::NewDocument, true));
  EXPECT_FALSE(page.leave_agreed());
  // The next page asks for itself; so does a page whose leaving came to nothing.
  EXPECT_TRUE(page.committed(NavigationKind::NewDocument));
  page.dialog_opened();
  page.dialog_closed(PageDialog::LeavePage, true);
  EXPECT_EQ(page.failed(kStart, LoadFailure::Cancelled), std::nullopt);
  EXPECT_FALSE(page.leave_agreed());
}

TEST(PageLifecycle, AFailedAddressOutsideTheWebAppIsNotTriedAgainButLeadsBack) {
  PageLifecycle page = make();
  load_start_page(page);
  page.address_changed("https://tovra.ai/app/chat/5");
  ASSERT_EQ(page.started({"https://docs.example/guide", NavigationKind::NewDocument}),
            Verdict::Allow);
  const auto screen = page.failed("https://docs.example/guide", LoadFailure::Unreachable);
  ASSERT_TRUE(screen.has_value());
  EXPECT_TRUE(screen->outside_app);
  EXPECT_TRUE(page.failed_outside_app());
  EXPECT_TRUE(page.committed(NavigationKind::NewDocument, true));
  // Nothing tries by itself; Retry and the reload keys go back to the web app's page.
  EXPECT_EQ(page.retry_by_itself(), std::nullopt);
  EXPECT_EQ(page.retry_due(), "https://tovra.ai/app/chat/5");
  EXPECT_EQ(page.reload_requested(), "https://tovra.ai/app/chat/5");
  // The web app's own failures keep retrying.
  PageLifecycle own = make();
  load_start_page(own);
  const auto own_screen = own.failed("https://tovra.ai/app/chat/5", LoadFailure::Unreachable);
  ASSERT_TRUE(own_screen.has_value());
  EXPECT_FALSE(own_screen->outside_app);
  EXPECT_EQ(own.retry_by_itself(), "https://tovra.ai/app/chat/5");
}

TEST(FailurePage, SaysWhatWentWrongInPlainWordsAndEscapesTheHost) {
  const Image icon{2, 2, std::vector<std::uint8_t>(16, 200)};
  const std::string html = failure_page_html({"Tovra AI", "https://tovra.ai/app/#csrf_state=s",
                                              LoadFailure::Unreachable, milliseconds{4000}, &icon});
  EXPECT_NE(html.find("Tovra AI can't connect"), std::string::npos);
  EXPECT_NE(html.find("There is no connection to tovra.ai."), std::string::npos);
  EXPECT_NE(html.find("var left=4;"), std::string::npos);
  EXPECT_NE(html.find("drawIcon(2,2,"), std::string::npos);
  EXPECT_NE(html.find("prefers-color-scheme:dark"), std::string::npos);
  EXPECT_EQ(html.find("csrf_state"), std::string::npos);  // the token is never shown
  EXPECT_NE(html.find(">Retry</button>"), std::string::npos);
  FailurePage outside{"Tovra AI", "https://docs.example/guide", LoadFailure::Unreachable,
                      milliseconds{4000}, nullptr};
  outside.outside_app = true;
  const std::string back = failure_page_html(outside);
  EXPECT_NE(back.find(">Back to Tovra AI</button>"), std::string::npos);
  EXPECT_NE(back.find("var left=null;"), std::string::npos);  // no countdown
  EXPECT_EQ(back.find("loads by itself"), std::string::npos);
  const FailureWords words = failure_words("A<b>", "not a url", LoadFailure::Unreachable);
  EXPECT_EQ(words.headline, "A&lt;b&gt; can't connect");
  EXPECT_NE(words.detail.find("There is no connection to the server."), std::string::npos);
}

}  // namespace
}  // namespace tovra::shell
