#pragma once

// One window's page as both engines report it. A backend tells this what its engine did
// (a navigation started, committed, failed, a download began, the page's process went) and
// carries out the answer; the decisions live here once, so both engines behave alike:
// - the page is gone (listeners, menus, pending replies) when a new document commits, and
//   only then: not when a navigation starts (it may become a download, a 204 or be refused),
//   not for a move within the same document;
// - a navigation the program asked for that shows nothing in time is asked for once more,
//   but a same-document navigation or a download never trips that watchdog;
// - reserved fragment keys reach the page only through the program's own loads;
// - a page of the web app that cannot load gets the program's own failure screen, which
//   loads the page again by itself (on a back-off timer, when the network comes back, on
//   Retry or a reload key) until it shows; a page outside the web app is not tried again:
//   its screen's Retry and the reload keys go back to the web app;
// - a crashed page loads again once, an unresponsive one asks the user, a lost engine is
//   made anew;
// - a page's own dialog (alert, confirm, prompt, the leave-page question) waits for the user:
//   meanwhile the page is not unresponsive, no load starts by itself and the watchdog does
//   not run; a load the user cancels in the leave-page question ("Stay") leaves the page as
//   it was, and nothing loads over it by itself until the user asks; once the user has
//   agreed to leave a page, the program's next load (the failure screen) does not ask again.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/navigation/hand_off_guard.h"
#include "shell/navigation/page_watch.h"

namespace tovra::shell {

enum class NavigationKind { NewDocument, SameDocument, Reload, BackForward };

// A navigation of the top document, before it is made.
struct NavigationStart {
  std::string_view url;
  NavigationKind kind = NavigationKind::NewDocument;
  // The server's redirect of a navigation already under way.
  bool redirect = false;
  // A request for a new window: it leaves this view's page as it is.
  bool new_window = false;
};

// Why a top-level load showed no page, in the words the failure screen uses.
enum class LoadFailure {
  // The engine dropped it for another load, or the shell refused it: nothing to show.
  Cancelled,
  // No connection to the host: refused, no route, no name, the network is down.
  Unreachable,
  // The host took too long or the connection broke off.
  Interrupted,
  // A gateway in front of the web app's host answered 502, 503 or 504.
  Unavailable,
  // Anything else: a bad certificate, a protocol error.
  Other,
};

// Whether a navigation to url stays in the document at document_url: the two differ only in
// their fragments, and url has one (a load of the very same address without one is a new
// document). False while there is no document (document_url empty).
bool stays_in_document(std::string_view url, std::string_view document_url);

// A page's own dialog: the leave-page question, or any other (alert, confirm, prompt).
enum class PageDialog { LeavePage, Other };

// The page's process went away or stopped answering.
enum class ProcessFault { Crashed, Unresponsive, EngineGone };

// What the backend does about a process fault.
enum class ProcessAction {
  // Load the page again (the URL from reload_target()).
  Reload,
  // It went twice within a short time: leave the window as it is.
  StayEmpty,
  // Ask the user "Wait" or "Reload" (see unresponsive_prompt()).
  AskUser,
  // Make the engine anew in the same window, then load reload_target().
  Recreate,
};

class PageLifecycle {
 public:
  using Clock = PageWatch::Clock;
  // The failure screen loads the page again after these delays, doubling.
  static constexpr std::chrono::seconds kFirstRetry{2};
  static constexpr std::chrono::seconds kLongestRetry{60};

  // reserved_keys: fragment keys only the program's loads may carry. app_origin: the web
  // app's origin ("https://host:port"), whose gateway errors count as failed loads.
  PageLifecycle(std::vector<std::string> reserved_keys, std::string app_origin);

  // --- the program's own loads ---

  struct ProgramLoad {
    std::string url;
    // The watchdog number for the backend's commit timer; 0 when no timer is needed (a
    // navigation within the document the view shows, which commits nothing).
    std::uint64_t watch = 0;
  };
  // The program is about to load url in the view; current_url is what the view shows now
  // (empty before the first load). When the failure screen shows, the screen's document is
  // no real page: the load is a new document even if only the fragment differs.
  ProgramLoad program_load(std::string url, std::string_view current_url);

  // --- what the engine reports ---

  enum class StartVerdict {
    Allow,
    // It would bring reserved keys the program did not load.
    Refuse,
    // A reload of the failure screen's own document (its Retry button, a reload key): refuse
    // it and load retry_due() instead. A reload of the failed page's address itself, which
    // is how an engine that keeps the failed address under the screen reloads it, is the
    // retry and goes ahead.
    Retry,
  };
  StartVerdict started(const NavigationStart& navigation);
  // A navigation committed. Returns true when the page is gone: a new document (or a
  // reload or history load of one) replaced it. The failure screen's own commit is
  // reported with failure_screen set: the screen is never a page, but a page of the web app
  // it replaced is gone.
  bool committed(NavigationKind kind, bool failure_screen = false);
  // The address of the document on screen is url now: at its commit (after the server's
  // redirects) or after a move within it (a fragment navigation, the History API). Reloads
  // after a process fault go back to it, so they pass the hand-off guard with whatever
  // reserved keys the program gave that document. An address with reserved keys in another
  // fragment than the program's own last load (a page's forged hash change, which the guard
  // turns back) is not taken.
  void address_changed(std::string url);
  // The navigation became a download: the page it started from stays.
  void download_started() noexcept;

  struct FailureScreen {
    std::string failed_url;
    LoadFailure failure = LoadFailure::Other;
    // Load failed_url again after this long (the backend's retry timer).
    std::chrono::milliseconds retry_in{0};
    // The address is outside the web app: nothing tries it again by itself, and Retry goes
    // back to the web app (retry_due() is its page).
    bool outside_app = false;
  };
  // A top-level load failed. Nothing when the failure shows nothing (a cancellation);
  // otherwise the screen to show and when to try again.
  std::optional<FailureScreen> failed(std::string_view url, LoadFailure failure);
  // The top document's HTTP status, known at its response: a gateway error of the web app's
  // host turns into a failure (true: stop the load and report failed(url, Unavailable)).
  bool response_fails(std::string_view url, int http_status) const;

  // --- loading again ---

  // The failure screen's retry is due (its timer, the network coming back, its Retry
  // button): the URL to load with program_load, or nothing when no failure shows. After a
  // failure outside the web app, the web app's page it came from (or the program's last
  // load).
  std::optional<std::string> retry_due() const;
  // The same for a retry the program starts by itself (its timer, the network coming back):
  // nothing while may_load_by_itself() says no, nor after a failure outside the web app.
  std::optional<std::string> retry_by_itself() const;
  bool showing_failure() const noexcept { return failure_.has_value(); }
  // The failure shows for an address outside the web app: a retry is a new load of the web
  // app's page, not the engine's reload of the failed address.
  bool failed_outside_app() const noexcept { return failure_ && failure_->back_to; }
  // The user pressed a reload key: the URL to load (the page that failed) while the
  // failure screen shows; nothing means "let the engine reload its page" (announced with
  // reload_current()).
  std::optional<std::string> reload_requested() const { return retry_due(); }
  // The engine is about to reload url, the page it shows, as the program's own load.
  void reload_current(std::string url);

  ProcessAction process_fault(ProcessFault fault, Clock::time_point now);
  // The URL a reload after a process fault or a new engine loads: the failure's page when
  // the screen shows, else the last page the view committed (or was asked for).
  std::string reload_target() const;

  // The commit timer of navigation `watch` has run out: the URL to load again, once, as the
  // program's own load (it may carry reserved keys).
  std::optional<std::string> commit_overdue(std::uint64_t watch);
  // The watchdog number of the program's navigation still waiting to commit, 0 for none: its
  // timer starts afresh when a page dialog closes.
  std::uint64_t pending_watch() const noexcept { return watch_.pending(); }

  // --- the page's own dialogs ---

  // A page dialog is open: the page waits for the user.
  void dialog_opened() noexcept;
  // The page dialog has closed; for the leave-page question, leave is the user's answer.
  void dialog_closed(PageDialog dialog, bool leave);
  // Whether the program may start a load by itself now (the failure screen's retry, its timer,
  // the network coming back, the watchdog): not while a page dialog is open, not over a page
  // the user chose to stay on.
  bool may_load_by_itself() const noexcept { return dialogs_open_ == 0 && !stayed_; }
  // A page waiting for the user in its own dialog has not stopped answering.
  bool waits_for_user() const noexcept { return dialogs_open_ > 0; }
  // Whether a leave-page question is answered "Leave" without asking: the user has agreed to
  // leave this page already, and the engine asks again for the program's failure screen.
  bool leave_agreed() const noexcept { return leave_agreed_; }

 private:
  void settle() noexcept;
  bool in_app(std::string_view url) const;

  HandOffGuard guard_;
  PageWatch watch_;
  std::string app_origin_;
  // The URL of the navigation under way, then of the page shown.
  std::string current_;
  std::string last_requested_;
  // The program's own last load, whose reserved keys the document on screen may show.
  std::string program_url_;
  struct Failure {
    std::string url;
    std::chrono::milliseconds next_delay;
    // After a failure outside the web app: the web app's page to go back to.
    std::optional<std::string> back_to;
  };
  std::optional<Failure> failure_;
  std::chrono::milliseconds next_delay_{kFirstRetry};
  // A page of the web app is on screen (not nothing yet, not the failure screen).
  bool page_shown_ = false;
  int dialogs_open_ = 0;
  // The user answered "Stay" to the page's leave-page question: the page stays as it is.
  bool stayed_ = false;
  // The user answered "Leave" for the page on screen.
  bool leave_agreed_ = false;
};

}  // namespace tovra::shell
