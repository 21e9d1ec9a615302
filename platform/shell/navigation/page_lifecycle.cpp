#include "shell/navigation/page_lifecycle.h"

#include <algorithm>
#include <utility>

#include "url/url.h"

namespace tovra::shell {
namespace {

// The URL without its fragment: two addresses that differ only there are one document.
std::string_view without_fragment(std::string_view url) {
  return url.substr(0, std::min(url.find('#'), url.size()));
}

// The fragment, "#" included; empty when there is none.
std::string_view fragment_of(std::string_view url) {
  return url.substr(std::min(url.find('#'), url.size()));
}

}  // namespace

bool stays_in_document(std::string_view url, std::string_view document_url) {
  return !document_url.empty() && url.find('#') != std::string_view::npos &&
         without_fragment(url) == without_fragment(document_url);
}

PageLifecycle::PageLifecycle(std::vector<std::string> reserved_keys, std::string app_origin)
    : guard_(std::move(reserved_keys)), app_origin_(std::move(app_origin)) {}

PageLifecycle::ProgramLoad PageLifecycle::program_load(std::string url,
                                                       std::string_view current_url) {
  guard_.expect(url);
  last_requested_ = url;
  program_url_ = url;
  stayed_ = false;
  // A fragment navigation within the page on screen (the sign-in hand-off) commits nothing,
  // so no watchdog waits for it; the failure screen is no page to move within.
  const bool same_document = !failure_ && stays_in_document(url, current_url);
  ProgramLoad load{std::move(url), 0};
  if (!same_document) load.watch = watch_.navigation_requested(load.url);
  return load;
}

PageLifecycle::StartVerdict PageLifecycle::started(const NavigationStart& navigation) {
  // An engine that keeps the failed address under its screen reloads that address itself
  // (WebKitGTK); a reload the screen's script starts reloads the screen's own document.
  if (failure_ && navigation.kind == NavigationKind::Reload && !navigation.new_window &&
      navigation.url != failure_->url) {
    return StartVerdict::Retry;
  }
  const NavigationVerdict verdict = guard_.decide(NavigationRequest{
      navigation.url, navigation.redirect, navigation.new_window,
      navigation.kind == NavigationKind::Reload || navigation.kind == NavigationKind::BackForward});
  if (verdict == NavigationVerdict::Allow && !navigation.new_window &&
      navigation.kind != NavigationKind::SameDocument) {
    last_requested_ = std::string(navigation.url);
  }
  return verdict == NavigationVerdict::Allow ? StartVerdict::Allow : StartVerdict::Refuse;
}

bool PageLifecycle::committed(NavigationKind kind, bool failure_screen) {
  if (kind == NavigationKind::SameDocument) {
    // The hand-off and other moves within the page: the page stays, and a program load that
    // turned out to be one has arrived.
    watch_.settled();
    return false;
  }
  guard_.settled();
  watch_.settled();
  leave_agreed_ = false;
  stayed_ = false;
  if (failure_screen) {
    const bool replaced_page = page_shown_;
    page_shown_ = false;
    return replaced_page;
  }
  failure_.reset();
  next_delay_ = kFirstRetry;
  current_ = last_requested_;
  page_shown_ = true;
  return true;
}

void PageLifecycle::address_changed(std::string url) {
  if (failure_ || url.empty()) return;
  if (guard_.carries_reserved_key(url) && fragment_of(url) != fragment_of(program_url_)) return;
  current_ = std::move(url);
}

void PageLifecycle::download_started() noexcept {
  // The navigation ends here without a document; the page on screen stays as it was.
  guard_.settled();
  watch_.settled();
  leave_agreed_ = false;
}

std::optional<PageLifecycle::FailureScreen> PageLifecycle::failed(std::string_view url,
                                                                  LoadFailure failure) {
  guard_.settled();
  if (failure == LoadFailure::Cancelled) {
    // The page the user agreed to leave stays after all; its next question is asked.
    leave_agreed_ = false;
    return std::nullopt;
  }
  watch_.settled();
  const std::chrono::milliseconds delay = next_delay_;
  next_delay_ = std::min<std::chrono::milliseconds>(next_delay_ * 2, kLongestRetry);
  std::optional<std::string> back_to;
  if (!in_app(url)) {
    // A site the web app linked to is not ours to keep trying; the web app is the way on.
    back_to = !current_.empty() && in_app(current_) ? current_ : program_url_;
  }
  failure_ = Failure{std::string(url), delay, std::move(back_to)};
  return FailureScreen{failure_->url, failure, delay, failure_->back_to.has_value()};
}

bool PageLifecycle::in_app(std::string_view url) const {
  auto parsed = url::Url::parse(url);
  return parsed && parsed->origin() == app_origin_;
}

bool PageLifecycle::response_fails(std::string_view url, int http_status) const {
  if (http_status != 502 && http_status != 503 && http_status != 504) return false;
  return in_app(url);
}

std::optional<std::string> PageLifecycle::retry_due() const {
  if (!failure_) return std::nullopt;
  return failure_->back_to ? *failure_->back_to : failure_->url;
}

void PageLifecycle::reload_current(std::string url) {
  guard_.expect(url);
  stayed_ = false;
  program_url_ = url;
  last_requested_ = std::move(url);
}

ProcessAction PageLifecycle::process_fault(ProcessFault fault, Clock::time_point now) {
  switch (fault) {
    case ProcessFault::Unresponsive:
      return ProcessAction::AskUser;
    case ProcessFault::EngineGone:
      guard_.expect(reload_target());
      return ProcessAction::Recreate;
    case ProcessFault::Crashed:
      break;
  }
  if (!watch_.reload_after_crash(now)) return ProcessAction::StayEmpty;
  guard_.expect(reload_target());
  return ProcessAction::Reload;
}

std::optional<std::string> PageLifecycle::commit_overdue(std::uint64_t watch) {
  // The backend's timer stops while a dialog is open; a late one does not count.
  if (!may_load_by_itself()) return std::nullopt;
  std::optional<std::string> url = watch_.commit_overdue(watch);
  // The first request may have been decided already, which used up its announcement.
  if (url) guard_.expect(*url);
  return url;
}

void PageLifecycle::dialog_opened() noexcept { ++dialogs_open_; }

void PageLifecycle::dialog_closed(PageDialog dialog, bool leave) {
  dialogs_open_ = std::max(0, dialogs_open_ - 1);
  if (dialog != PageDialog::LeavePage) return;
  leave_agreed_ = leave;
  if (leave) {
    stayed_ = false;
    return;
  }
  // "Stay": the navigation that asked never starts, and the page on screen is the page again,
  // also when it was a load's failure whose screen would have replaced it.
  stayed_ = true;
  guard_.settled();
  watch_.settled();
  if (!page_shown_) return;
  failure_.reset();
  next_delay_ = kFirstRetry;
  last_requested_ = current_;
}

std::optional<std::string> PageLifecycle::retry_by_itself() const {
  if (!may_load_by_itself() || failed_outside_app()) return std::nullopt;
  return retry_due();
}

std::string PageLifecycle::reload_target() const {
  if (failure_) return failure_->back_to.value_or(failure_->url);
  return current_.empty() ? last_requested_ : current_;
}

}  // namespace tovra::shell
