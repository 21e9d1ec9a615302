#include "shell/gtk/page_driver.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/load_failure.h"
#include "shell/gtk/page_messages.h"
#include "shell/navigation/asset_origin.h"
#include "shell/navigation/failure_page.h"

namespace tovra::shell::gtk {
namespace {

// After Wait, an unresponsive page is asked about again this long after, if it still does
// not answer (the engine says so only once).
constexpr guint kAskAgainSeconds = 20;

// WebKitGTK says nothing of a navigation's kind but reloads and history moves: one that
// differs from the document's address only in its fragment stays in the document.
NavigationKind kind_of(WebKitNavigationType type, std::string_view url, std::string_view document) {
  switch (type) {
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationKind::Reload;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      return NavigationKind::BackForward;
    default:
      break;
  }
  return stays_in_document(url, document) ? NavigationKind::SameDocument
                                          : NavigationKind::NewDocument;
}

void stop_timer(guint& timer) noexcept {
  if (timer) g_source_remove(timer);
  timer = 0;
}

}  // namespace

PageDriver::PageDriver(WebKitWebView* view, GtkWindow* window, PageSettings settings,
                       std::function<void()> page_gone, std::function<void()> close_agreed)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      window_(window),
      settings_(std::move(settings)),
      page_gone_(std::move(page_gone)),
      close_agreed_(std::move(close_agreed)),
      new_windows_(view_, &settings_.outbound),
      lifecycle_(settings_.reserved_fragment_keys, settings_.app_origin),
      dialogs_(view_, window_, settings_.product_name,
               ScriptDialogs::Hooks{
                   [this] { return lifecycle_.leave_agreed(); }, [this] { return closing_; },
                   [this] { dialog_opened(); },
                   [this](PageDialog dialog, bool leave) { dialog_closed(dialog, leave); }}) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageDriver::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&PageDriver::on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&PageDriver::on_load_failed), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(&PageDriver::on_uri_changed), this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(&PageDriver::on_web_process_terminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive",
                   G_CALLBACK(&PageDriver::on_responsive_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(&PageDriver::on_close), this);
  // After the view's own handler, which hands every key to the page first and brings back
  // only those the page left alone.
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(&PageDriver::on_key_press), this);
  g_signal_connect(g_network_monitor_get_default(), "network-changed",
                   G_CALLBACK(&PageDriver::on_network_changed), this);
}

PageDriver::~PageDriver() {
  dialogs_.cancel();
  g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), this);
  g_signal_handlers_disconnect_by_data(view_, this);
  stop_timer(commit_timer_);
  stop_timer(retry_timer_);
  stop_timer(ask_again_timer_);
  prompt_.close();
  g_object_unref(view_);
}

void PageDriver::load(const std::string& url) {
  const PageLifecycle::ProgramLoad load = lifecycle_.program_load(url, document_uri_);
  watch_commit(load.watch);
  // A load within the document changes only the view's address, which is then the
  // document's; any other puts a coming document's address there.
  if (load.watch) provisional_ = true;
  // The page process decides navigations within the document itself; it hears of the load
  // before the load reaches it (see fragment_guard.h).
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new(kProgramLoadMessage, g_variant_new_string(url.c_str())),
      nullptr, nullptr, nullptr);
  webkit_web_view_load_uri(view_, url.c_str());
}

void PageDriver::download_started() noexcept {
  lifecycle_.download_started();
  stop_timer(commit_timer_);
}

void PageDriver::window_focused() {
  if (!provisional_ && lifecycle_.showing_failure()) retry(Retry::ByItself);
}

void PageDriver::ask_to_close() {
  // Its question shows already.
  if (closing_ && lifecycle_.waits_for_user()) return;
  if (!webkit_web_view_get_is_web_process_responsive(view_)) {
    // A page that does not answer would keep its window open for good.
    closing_ = false;
    close_agreed_();
    return;
  }
  closing_ = true;
  webkit_web_view_try_close(view_);
}

void PageDriver::on_close(WebKitWebView*, gpointer data) noexcept {
  auto* self = static_cast<PageDriver*>(data);
  // Only a close the user asked for: a page's window.close() does not close the app.
  if (!std::exchange(self->closing_, false)) return;
  try {
    self->close_agreed_();
  } catch (...) {
    // The window stays open; the user can close it again.
  }
}

void PageDriver::dialog_opened() noexcept {
  lifecycle_.dialog_opened();
  // The time the user spends in the dialog is not the engine's.
  stop_timer(commit_timer_);
  // The page waits for the user, which is no sign of a page that stopped answering.
  prompt_.close();
  stop_timer(ask_again_timer_);
}

void PageDriver::dialog_closed(PageDialog dialog, bool leave) {
  lifecycle_.dialog_closed(dialog, leave);
  if (dialog == PageDialog::LeavePage && !leave) {
    closing_ = false;
    // The navigation that asked never starts: the page is the page on screen again.
    if (!lifecycle_.showing_failure()) {
      provisional_ = false;
      screen_loading_ = false;
      stop_timer(retry_timer_);
    }
  }
  // A program load still under way is watched afresh.
  watch_commit(lifecycle_.pending_watch());
}

gboolean PageDriver::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) noexcept {
  auto* self = static_cast<PageDriver*>(data);
  try {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        return self->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision), type);
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return self->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    }
  } catch (...) {
    // Out of memory: when in doubt, the view does not navigate.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean PageDriver::decide_navigation(WebKitNavigationPolicyDecision* decision,
                                       WebKitPolicyDecisionType type) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return FALSE;
  // A dropped file, a mail address, a new window: never a load in this view.
  if (settle_outbound(view_, action,
                      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                          ? Opening::NewWindowFromLink
                          : Opening::SameWindow,
                      settings_.outbound)) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  PageLifecycle::StartVerdict verdict = PageLifecycle::StartVerdict::Refuse;
  if (!is_unserved_url(uri, settings_.unserved_hosts)) {
    // The engine does not say which frame navigates: a frame's navigation is reported as a
    // new document too, and the lifecycle learns the top document's address at its commit.
    verdict = lifecycle_.started(NavigationStart{
        uri, kind_of(webkit_navigation_action_get_navigation_type(action), uri, document_uri_),
        webkit_navigation_action_is_redirect(action) != FALSE,
        type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION});
  }
  switch (verdict) {
    case PageLifecycle::StartVerdict::Allow:
      return FALSE;  // the engine's default: go ahead
    case PageLifecycle::StartVerdict::Retry:
      // Not from inside the engine's decision.
      retry_soon(std::chrono::milliseconds{0}, Retry::ByUser);
      break;
    case PageLifecycle::StartVerdict::Refuse:
      break;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

gboolean PageDriver::decide_response(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = webkit_uri_response_get_uri(response);
  const auto status = static_cast<int>(webkit_uri_response_get_status_code(response));
  if (!uri || !lifecycle_.response_fails(uri, status)) return FALSE;
  // The engine ends the load with a policy error, which load-failed then reads as this.
  gateway_status_ = status;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

void PageDriver::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) noexcept {
  auto* self = static_cast<PageDriver*>(data);
  try {
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->committed();
    } else if (event == WEBKIT_LOAD_STARTED && !self->screen_loading_) {
      self->provisional_ = true;
      self->gateway_status_ = 0;
      // A load under way takes the place of the failure screen's next try.
      stop_timer(self->retry_timer_);
    }
  } catch (...) {
    // Out of memory copying an address: the lifecycle misses this one report.
  }
}

void PageDriver::committed() {
  provisional_ = false;
  stop_timer(commit_timer_);
  const bool screen = std::exchange(screen_loading_, false);
  if (lifecycle_.committed(NavigationKind::NewDocument, screen)) page_gone_();
  if (screen) {
    document_uri_.clear();  // about:blank, no document of the web app
    return;
  }
  const char* uri = webkit_web_view_get_uri(view_);
  document_uri_ = uri ? uri : "";
  lifecycle_.address_changed(document_uri_);
}

gboolean PageDriver::on_load_failed(WebKitWebView*, WebKitLoadEvent, const gchar* failing_uri,
                                    GError* error, gpointer data) noexcept {
  auto* self = static_cast<PageDriver*>(data);
  try {
    return self->failed(failing_uri ? failing_uri : "", *error);
  } catch (...) {
    // Out of memory building the screen: the engine shows its own error page.
    return FALSE;
  }
}

gboolean PageDriver::failed(const char* failing_uri, const GError& error) {
  provisional_ = false;
  screen_loading_ = false;
  const int gateway_status = std::exchange(gateway_status_, 0);
  const LoadFailure failure =
      load_failure_of(error, gateway_status ? GatewayStop::Yes : GatewayStop::No);
  const bool first = !lifecycle_.showing_failure();
  const std::optional<PageLifecycle::FailureScreen> screen =
      lifecycle_.failed(failing_uri, failure);
  // Nothing to show: the page on screen stays, and the engine shows no error page of its own.
  if (!screen) return TRUE;
  stop_timer(commit_timer_);
  if (first) {
    // The engine's words for a stopped response would only say that it was stopped.
    const std::string why = gateway_status ? "the server answered " + std::to_string(gateway_status)
                                           : std::string(error.message);
    std::fprintf(stderr, "the web page of window \"%s\" could not load: %s; %s\n",
                 settings_.label.c_str(), why.c_str(),
                 screen->outside_app ? "offering the way back" : "trying again");
  }
  const std::string html =
      failure_page_html({settings_.product_name, screen->failed_url, screen->failure,
                         screen->retry_in, settings_.icon, screen->outside_app});
  screen_loading_ = true;
  provisional_ = true;  // the screen's own load, until it commits
  webkit_web_view_load_alternate_html(view_, html.c_str(), screen->failed_url.c_str(), nullptr);
  if (!screen->outside_app) retry_soon(screen->retry_in, Retry::ByItself);
  return TRUE;
}

void PageDriver::on_uri_changed(WebKitWebView*, GParamSpec*, gpointer data) noexcept {
  auto* self = static_cast<PageDriver*>(data);
  if (self->provisional_ || self->lifecycle_.showing_failure()) return;
  const char* uri = webkit_web_view_get_uri(self->view_);
  if (!uri || !*uri) return;  // empty after the page's process ended
  try {
    // Outside a load the view's address is the document's: a move within it.
    self->document_uri_ = uri;
    self->lifecycle_.committed(NavigationKind::SameDocument);
    self->lifecycle_.address_changed(self->document_uri_);
  } catch (...) {
  }
}

void PageDriver::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer data) noexcept {
  try {
    static_cast<PageDriver*>(data)->process_ended(reason);
  } catch (...) {
    // Out of memory: the window stays empty; a reload key loads the page again.
  }
}

void PageDriver::process_ended(WebKitWebProcessTerminationReason reason) {
  dialogs_.cancel();
  closing_ = false;
  provisional_ = false;
  screen_loading_ = false;
  stop_timer(commit_timer_);
  stop_timer(retry_timer_);
  stop_timer(ask_again_timer_);
  prompt_.close();
  page_gone_();
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    if (std::exchange(reload_when_ended_, false)) reload_page();
    return;
  }
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory";
  if (lifecycle_.process_fault(ProcessFault::Crashed, PageLifecycle::Clock::now()) !=
      ProcessAction::Reload) {
    std::fprintf(stderr, "the web page of window \"%s\" %s again; it stays empty\n",
                 settings_.label.c_str(), why);
    return;
  }
  std::fprintf(stderr, "the web page of window \"%s\" %s; loading it again\n",
               settings_.label.c_str(), why);
  // The engine's reload keeps the page's place in the history; the lifecycle has announced
  // its address, which it reports as a plain navigation.
  webkit_web_view_reload(view_);
}

void PageDriver::on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) noexcept {
  auto* self = static_cast<PageDriver*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    self->prompt_.close();
    stop_timer(self->ask_again_timer_);
    return;
  }
  try {
    self->ask_about_unresponsive_page();
  } catch (...) {
  }
}

void PageDriver::ask_about_unresponsive_page() {
  if (prompt_.showing() || lifecycle_.waits_for_user()) return;
  if (lifecycle_.process_fault(ProcessFault::Unresponsive, PageLifecycle::Clock::now()) !=
      ProcessAction::AskUser) {
    return;
  }
  prompt_.show(window_, settings_.product_name, [this](UnresponsivePrompt::Choice choice) {
    if (choice == UnresponsivePrompt::Choice::Reload) {
      // The page loads again once its process has ended (process_ended).
      reload_when_ended_ = true;
      webkit_web_view_terminate_web_process(view_);
      return;
    }
    stop_timer(ask_again_timer_);
    ask_again_timer_ = g_timeout_add_seconds(kAskAgainSeconds, &PageDriver::on_ask_again, this);
  });
}

gboolean PageDriver::on_ask_again(gpointer data) noexcept {
  auto* self = static_cast<PageDriver*>(data);
  self->ask_again_timer_ = 0;  // this source ends with this call
  if (!webkit_web_view_get_is_web_process_responsive(self->view_)) {
    try {
      self->ask_about_unresponsive_page();
    } catch (...) {
    }
  }
  return G_SOURCE_REMOVE;
}

gboolean PageDriver::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  try {
    return static_cast<PageDriver*>(data)->reload_key(*event) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

// F5 and Ctrl+R reload, with Shift past the cache, as in a browser.
bool PageDriver::reload_key(const GdkEventKey& event) {
  const auto modifiers = event.state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  const guint without_shift = modifiers & ~static_cast<guint>(GDK_SHIFT_MASK);
  const bool f5 = event.keyval == GDK_KEY_F5 && without_shift == 0;
  const bool ctrl_r = (event.keyval == GDK_KEY_r || event.keyval == GDK_KEY_R) &&
                      without_shift == static_cast<guint>(GDK_CONTROL_MASK);
  if (!f5 && !ctrl_r) return false;
  if (lifecycle_.reload_requested()) {
    // The failure screen is no page to reload: the page that failed loads again.
    retry(Retry::ByUser);
    return true;
  }
  lifecycle_.reload_current(lifecycle_.reload_target());
  if (modifiers & GDK_SHIFT_MASK) {
    webkit_web_view_reload_bypass_cache(view_);
  } else {
    webkit_web_view_reload(view_);
  }
  return true;
}

void PageDriver::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data) noexcept {
  auto* self = static_cast<PageDriver*>(data);
  // The network is back (or another one came): the screen tries at once.
  if (!available || self->provisional_) return;
  try {
    self->retry(Retry::ByItself);
  } catch (...) {
  }
}

void PageDriver::retry(Retry who) {
  const std::optional<std::string> url =
      who == Retry::ByItself ? lifecycle_.retry_by_itself() : lifecycle_.retry_due();
  if (!url) return;
  stop_timer(retry_timer_);
  if (lifecycle_.failed_outside_app()) {
    // Back to the web app, in a history entry of its own.
    load(*url);
    return;
  }
  watch_commit(lifecycle_.program_load(*url, document_uri_).watch);
  provisional_ = true;
  // The engine's reload of the screen's history entry loads the failed address in it.
  webkit_web_view_reload(view_);
}

void PageDriver::retry_soon(std::chrono::milliseconds delay, Retry who) {
  stop_timer(retry_timer_);
  retry_who_ = who;
  retry_timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                                    &PageDriver::on_retry_due, this, nullptr);
}

gboolean PageDriver::on_retry_due(gpointer data) noexcept {
  auto* self = static_cast<PageDriver*>(data);
  self->retry_timer_ = 0;  // this source ends with this call
  try {
    self->retry(self->retry_who_);
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

void PageDriver::reload_page() {
  lifecycle_.reload_current(lifecycle_.reload_target());
  webkit_web_view_reload(view_);
}

void PageDriver::watch_commit(std::uint64_t watch) {
  stop_timer(commit_timer_);
  if (!watch) return;
  commit_watch_ = watch;
  commit_timer_ = g_timeout_add_seconds(static_cast<guint>(PageWatch::kCommitTimeout.count()),
                                        &PageDriver::on_commit_overdue, this);
}

// The navigation has not committed in time: the engine may have dropped it, which would
// leave the window white for good, so it is asked for once more.
gboolean PageDriver::on_commit_overdue(gpointer data) noexcept {
  auto* self = static_cast<PageDriver*>(data);
  self->commit_timer_ = 0;  // this source ends with this call
  try {
    const std::optional<std::string> url = self->lifecycle_.commit_overdue(self->commit_watch_);
    if (!url) return G_SOURCE_REMOVE;
    std::fprintf(stderr, "the web page of window \"%s\" did not load in %d s; loading it again\n",
                 self->settings_.label.c_str(),
                 static_cast<int>(PageWatch::kCommitTimeout.count()));
    if (self->lifecycle_.showing_failure()) {
      webkit_web_view_reload(self->view_);  // from under the screen, in its history entry
    } else {
      webkit_web_view_send_message_to_page(
          self->view_,
          webkit_user_message_new(kProgramLoadMessage, g_variant_new_string(url->c_str())), nullptr,
          nullptr, nullptr);
      webkit_web_view_load_uri(self->view_, url->c_str());
    }
  } catch (...) {
    // Out of memory copying the address: the window stays as it is.
  }
  return G_SOURCE_REMOVE;
}

}  // namespace tovra::shell::gtk
