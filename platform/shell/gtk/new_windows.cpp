/*
 * Answers a page's requests for new windows without showing one. A request is either settled at
 * once, with no view made, or, for a blank window the page may fill later, given a hidden view.
 * That view's first real navigation decides whether it is fetched, handed to the system or
 * refused, and a fetched response becomes a download or is opened outside. Ended views are marked
 * by finish and destroyed later by an idle sweep, because the decision to end one comes from
 * inside that view's or its download's own signals.
 */
#include "shell/gtk/new_windows.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "shell/gtk/downloads.h"

namespace tovra::shell::gtk {
namespace {

Activation activation_of(WebKitNavigationAction* action) {
  return webkit_navigation_action_is_user_gesture(action) ? Activation::ByPerson
                                                          : Activation::ByScript;
}

// What the server sends is saved, not shown: it says so, or the engine cannot show it.
bool is_download(WebKitResponsePolicyDecision* decision) {
  if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition =
      headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  // Compares the first ten characters, ignoring case: "Attachment; filename=a.pdf" is a download,
  // "inline" is not. A response with no headers, or without this one, counts as a page.
  return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

}  // namespace

// The reference on opener also keeps its context alive, so context_ is held without one of its
// own. settings is kept as a pointer and has to outlive this object; the object has to stay at its
// address, since the handlers get this.
NewWindows::NewWindows(WebKitWebView* opener, const OutboundSettings* settings)
    : opener_(WEBKIT_WEB_VIEW(g_object_ref(opener))),
      context_(webkit_web_view_get_context(opener)),
      settings_(settings) {
  g_signal_connect(opener_, "create", G_CALLBACK(&NewWindows::on_create), this);
  g_signal_connect(context_, "download-started", G_CALLBACK(&NewWindows::on_download_started),
                   this);
}

// The sweep and the handlers go first, so that nothing calls back into this object while the
// hidden views are destroyed. The opener is released last, as the context is reached through it.
NewWindows::~NewWindows() {
  if (sweep_) g_source_remove(sweep_);
  g_signal_handlers_disconnect_by_data(context_, this);
  g_signal_handlers_disconnect_by_data(opener_, this);
  for (auto& hidden : hidden_) drop(*hidden);
  g_object_unref(opener_);
}

GtkWidget* NewWindows::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                 gpointer data) noexcept {
  try {
    return static_cast<NewWindows*>(data)->create(action);
  } catch (...) {
    // Out of memory: nothing opens.
    return nullptr;
  }
}

// Returns the view the page's script will hold as its new window, or null when there is to be
// none.
GtkWidget* NewWindows::create(WebKitNavigationAction* action) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const char* page = webkit_web_view_get_uri(opener_);
  const OutboundRequest request{uri ? uri : "", page ? page : "", Opening::NewWindowFromScript,
                                activation_of(action)};
  if (!keeps_blank_window(request, settings_->app_origin)) {
    // A link's new window is refused in decide-policy before it gets here.
    const bool link =
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    if (uri) {
      settle_outbound(opener_, action,
                      link ? Opening::NewWindowFromLink : Opening::NewWindowFromScript, *settings_);
    }
    return nullptr;  // no second view
  }
  // The page address is copied because WebKit's string may go when the opener navigates. Each
  // Hidden is allocated on its own: the signal handlers hold its address, which has to stay the
  // same when hidden_ grows or is reordered.
  auto hidden = std::make_unique<Hidden>(
      Hidden{this, nullptr, std::string(request.page_url), request.activation});
  // Of the opener's process and session, so that the page can reach it and its requests
  // carry the web app's cookies; never put in a window, so it never shows.
  hidden->view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_related_view(opener_)));
  lend_page_for_downloads(hidden->view, opener_);
  g_signal_connect(hidden->view, "decide-policy", G_CALLBACK(&NewWindows::on_decide_policy),
                   hidden.get());
  g_signal_connect(hidden->view, "script-dialog", G_CALLBACK(&NewWindows::on_script_dialog),
                   hidden.get());
  g_signal_connect(hidden->view, "close", G_CALLBACK(&NewWindows::on_close), hidden.get());
  GtkWidget* view = GTK_WIDGET(hidden->view);
  hidden_.push_back(std::move(hidden));
  return view;
}

// A case that returns has dealt with the decision itself. A new-window request and an exception
// both fall through to the ignore below; the exception also ends the hidden view, while the
// request leaves it in place.
gboolean NewWindows::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) noexcept {
  auto& hidden = *static_cast<Hidden*>(data);
  try {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        return hidden.owner->decide_navigation(hidden, WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        return hidden.owner->decide_response(hidden, WEBKIT_RESPONSE_POLICY_DECISION(decision));
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        break;
    }
  } catch (...) {
    hidden.owner->finish(hidden);
  }
  // A window of its own: never.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean NewWindows::decide_navigation(Hidden& hidden, WebKitNavigationPolicyDecision* decision) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The blank document it starts with.
  if (!hidden.done && uri && is_blank_address(uri)) return FALSE;
  // Once the view's fate is settled, further navigations are refused, so a script cannot get a
  // second address opened from the same window.
  if (hidden.done || !uri) {
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  // Uses the activation noted when the window was created, not that of this navigation. A page
  // that opens a blank window on a click and sets its address a second later, from a script, is
  // still judged as acting for the person.
  const OutboundRequest request{uri, hidden.opener_page, Opening::NewWindowFromScript,
                                hidden.activation};
  switch (route_blank_window(request, settings_->app_origin)) {
    case BlankWindow::Fetch:
      // Only the response tells a download from a page; a redirect comes back here first.
      return FALSE;
    case BlankWindow::System:
      if (settings_->open_outside) settings_->open_outside(uri);
      break;
    case BlankWindow::Refuse:
      break;
  }
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  finish(hidden);
  return TRUE;
}

// A download leaves done unset, so the view lives on until on_download_finished. Every other
// response ends the view, and the check of done keeps a late response from opening a second
// address.
gboolean NewWindows::decide_response(Hidden& hidden, WebKitResponsePolicyDecision* decision) {
  if (!hidden.done && webkit_response_policy_decision_is_main_frame_main_resource(decision) &&
      is_download(decision)) {
    // Saved through the save dialog (downloads.h) over the opener's window; the view stays
    // until the download ends.
    webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }
  // A page: the system's handler shows it, at the address the server answered from.
  const char* uri =
      webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision));
  if (!hidden.done && uri && settings_->open_outside) settings_->open_outside(uri);
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  finish(hidden);
  return TRUE;
}

gboolean NewWindows::on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) noexcept {
  // Nobody sees this view: its dialogs are answered as closed.
  return TRUE;
}

// A page may close its window as soon as the download has begun; the view then stays, and the end
// of the download finishes it instead.
void NewWindows::on_close(WebKitWebView*, gpointer data) noexcept {
  auto& hidden = *static_cast<Hidden*>(data);
  if (!hidden.download) hidden.owner->finish(hidden);
}

// The signal belongs to the context, so downloads of the opener and of other views arrive here
// too; they match no hidden view and are passed over. A hidden view tracks its first download.
void NewWindows::on_download_started(WebKitWebContext*, WebKitDownload* download,
                                     gpointer data) noexcept {
  auto* self = static_cast<NewWindows*>(data);
  WebKitWebView* view = webkit_download_get_web_view(download);
  for (auto& hidden : self->hidden_) {
    if (hidden->view != view || hidden->download) continue;
    hidden->download = WEBKIT_DOWNLOAD(g_object_ref(download));
    g_signal_connect(download, "finished", G_CALLBACK(&NewWindows::on_download_finished),
                     hidden.get());
    return;
  }
}

// WebKit emits "finished" after a failed or cancelled download as well, so the view is released in
// those cases too.
void NewWindows::on_download_finished(WebKitDownload*, gpointer data) noexcept {
  auto& hidden = *static_cast<Hidden*>(data);
  hidden.owner->finish(hidden);
}

// May be called repeatedly for the same view. A nonzero sweep_ means a sweep is already due, so
// two views that end before it runs share one.
void NewWindows::finish(Hidden& hidden) noexcept {
  hidden.done = true;
  if (!sweep_) sweep_ = g_idle_add(&NewWindows::on_sweep, this);
}

gboolean NewWindows::on_sweep(gpointer data) noexcept {
  auto* self = static_cast<NewWindows*>(data);
  // Cleared first, so that a later finish can schedule a new sweep and the destructor does not
  // remove a source that has already ended.
  self->sweep_ = 0;
  // Live views move to the front in their old order: with A done, B live and C done, the list
  // becomes B, A, C, and then A and C are dropped and erased.
  auto done = std::stable_partition(self->hidden_.begin(), self->hidden_.end(),
                                    [](const auto& hidden) { return !hidden->done; });
  for (auto it = done; it != self->hidden_.end(); ++it) drop(**it);
  self->hidden_.erase(done, self->hidden_.end());
  return G_SOURCE_REMOVE;
}

// Handlers are disconnected before the view is destroyed, since destroying it may emit signals
// whose data is this Hidden. The destroy takes the widget apart; the unref gives up the reference
// taken in create. The caller removes the entry from hidden_ or is itself going away.
void NewWindows::drop(Hidden& hidden) noexcept {
  if (hidden.download) {
    g_signal_handlers_disconnect_by_data(hidden.download, &hidden);
    g_object_unref(std::exchange(hidden.download, nullptr));
  }
  g_signal_handlers_disconnect_by_data(hidden.view, &hidden);
  gtk_widget_destroy(GTK_WIDGET(hidden.view));
  g_object_unref(std::exchange(hidden.view, nullptr));
}

}  // namespace tovra::shell::gtk
