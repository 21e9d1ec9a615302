#pragma once

// One window's page on WebKitGTK. The driver reports what the engine does to the window's
// page lifecycle (page_lifecycle.h) and carries out its answers; it decides nothing itself.
// What WebKitGTK does, as seen on 2.50, and what is built on it:
// - A load of an address that differs from the document's only in its fragment (the sign-in
//   hand-off) is decided in decide-policy but then only changes the view's "uri": no
//   load-changed at all, so no commit timer waits for one.
// - A page's own fragment change is decided too, but its web process goes ahead without
//   waiting for the answer; fragment_guard.h turns a forged one back.
// - A failed load's address keeps its history entry under load_alternate_html, whose
//   document is about:blank. The engine's reload of that entry loads the failed address
//   again, fragment and all, in the same entry; a load_uri of it would add an entry, and the
//   screen's own location.reload() only reloads about:blank. So every retry is the engine's
//   reload, and the screen's reload is turned into one.
// - A gateway error refused at the response ends in load-failed with a policy error, as a
//   download does (a download's download-started comes after its load-failed).
// - After a crash the view's address is empty and the engine's reload is reported as a
//   plain navigation to the last address shown.
// - The web process is "unresponsive" once it has not taken an input event (or a load) for
//   a few seconds; a busy page that gets no input is never reported.
// - A key the page leaves unhandled comes back to the view's key-press-event after the
//   view's own handler.
// - A navigation's leave-page question comes after its decide-policy and before its
//   load-started; "Stay" ends it with neither load-started nor load-failed. The question
//   comes again for load_alternate_html over the page the user agreed to leave.
// - webkit_web_view_try_close asks the page's leave-page question and emits "close" once the
//   page agrees (at once without a question); a page's own window.close() emits it too.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/gtk/new_windows.h"
#include "shell/gtk/outbound_gtk.h"
#include "shell/gtk/script_dialogs.h"
#include "shell/gtk/unresponsive_prompt.h"
#include "shell/navigation/page_lifecycle.h"

namespace tovra::shell::gtk {

struct PageSettings {
  // The window's label, for what goes to standard error.
  std::string label;
  // Named on the failure screen and in the unresponsive prompt.
  std::string product_name;
  // The failure screen's icon; none when null or empty. Outlives the driver.
  const Image* icon = nullptr;
  std::vector<std::string> reserved_fragment_keys;
  // The web app's origin, whose gateway errors are failed loads.
  std::string app_origin;
  // Hosts no navigation may go to (unserved_hosts.h).
  std::vector<std::string> unserved_hosts;
  // Where navigations that leave the window go.
  OutboundSettings outbound;
};

class PageDriver {
 public:
  // Drives view, shown in window, from now on. page_gone is called when the page is gone: a
  // new document replaced it, or its process ended. close_agreed is called when the page
  // lets the window close after ask_to_close(); the window may go at once.
  PageDriver(WebKitWebView* view, GtkWindow* window, PageSettings settings,
             std::function<void()> page_gone, std::function<void()> close_agreed);
  PageDriver(const PageDriver&) = delete;
  PageDriver& operator=(const PageDriver&) = delete;
  ~PageDriver();

  // Loads url as the program's own load: it may carry the reserved fragment keys, and it is
  // asked for once more should it not commit in time.
  void load(const std::string& url);
  // A navigation of the view has become a download.
  void download_started() noexcept;
  // The window has the keyboard again: the user is back, and the failure screen tries at
  // once.
  void window_focused();
  // The user asks to close the window: the page's leave-page question first, then
  // close_agreed unless the user stays. A page that does not answer is not asked.
  void ask_to_close();

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) noexcept;
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) noexcept;
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event,
                                 const gchar* failing_uri, GError* error, gpointer data) noexcept;
  static void on_uri_changed(WebKitWebView* view, GParamSpec* property, gpointer data) noexcept;
  static void on_web_process_terminated(WebKitWebView* view,
                                        WebKitWebProcessTerminationReason reason,
                                        gpointer data) noexcept;
  static void on_responsive_changed(WebKitWebView* view, GParamSpec* property,
                                    gpointer data) noexcept;
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) noexcept;
  static void on_network_changed(GNetworkMonitor* monitor, gboolean available,
                                 gpointer data) noexcept;
  static gboolean on_commit_overdue(gpointer data) noexcept;
  static gboolean on_retry_due(gpointer data) noexcept;
  static gboolean on_ask_again(gpointer data) noexcept;
  static void on_close(WebKitWebView* view, gpointer data) noexcept;

  gboolean decide_navigation(WebKitNavigationPolicyDecision* decision,
                             WebKitPolicyDecisionType type);
  gboolean decide_response(WebKitResponsePolicyDecision* decision);
  void committed();
  gboolean failed(const char* failing_uri, const GError& error);
  void process_ended(WebKitWebProcessTerminationReason reason);
  void ask_about_unresponsive_page();
  bool reload_key(const GdkEventKey& event);
  // Who starts a retry: the program by itself waits while the lifecycle says so.
  enum class Retry { ByUser, ByItself };
  // Loads the failed page again from under the failure screen, if one shows.
  void retry(Retry who);
  void retry_soon(std::chrono::milliseconds delay, Retry who);
  // Loads the page on screen again as the program's own load.
  void reload_page();
  void watch_commit(std::uint64_t watch);
  void dialog_opened() noexcept;
  void dialog_closed(PageDialog dialog, bool leave);

  WebKitWebView* view_;  // a reference of the driver's own
  GtkWindow* window_;
  PageSettings settings_;
  std::function<void()> page_gone_;
  std::function<void()> close_agreed_;
  NewWindows new_windows_;
  PageLifecycle lifecycle_;
  // The address of the document on screen, as the view last reported it outside a load.
  std::string document_uri_;
  // A load of a new document is under way, from its start to its commit or failure; the
  // view's address is the coming document's meanwhile.
  bool provisional_ = false;
  // The load under way is the failure screen's.
  bool screen_loading_ = false;
  // The HTTP status of the gateway error at which the load under way was stopped; 0: none.
  int gateway_status_ = 0;
  // The user chose to reload an unresponsive page: its process is being ended for it.
  bool reload_when_ended_ = false;
  guint commit_timer_ = 0;
  std::uint64_t commit_watch_ = 0;
  guint retry_timer_ = 0;
  Retry retry_who_ = Retry::ByItself;
  guint ask_again_timer_ = 0;
  UnresponsivePrompt prompt_;
  // The user asked to close the window and the page has not answered yet.
  bool closing_ = false;
  ScriptDialogs dialogs_;  // last: its answers reach the members above
};

}  // namespace tovra::shell::gtk
