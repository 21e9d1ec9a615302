#include "shell/gtk/permission_requests.h"

#include <gtk/gtk.h>

#include <string_view>
#include <utility>

namespace tovra::shell::gtk {
namespace {

// What a request asks for, in the shell's kinds; empty for kinds the shell never grants
// (geolocation, screen capture, device names, pointer lock, media keys and the like).
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
  std::vector<PermissionKind> kinds;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return {};
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      kinds.push_back(PermissionKind::Microphone);
    }
    if (webkit_user_media_permission_is_for_video_device(media)) {
      kinds.push_back(PermissionKind::Camera);
    }
  } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    kinds.push_back(PermissionKind::Notifications);
  } else if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    kinds.push_back(PermissionKind::ClipboardRead);
  }
  return kinds;
}

std::string view_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri ? uri : "";
}

// The document an address names: a change of its fragment (the program's own hand-offs make
// such changes) leaves the page that asked in place.
std::string_view without_fragment(std::string_view address) {
  return address.substr(0, address.find('#'));
}

void carry_out(WebKitPermissionRequest* request, PermissionDecision decision) {
  if (decision == PermissionDecision::Grant) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

}  // namespace

PermissionSettings permission_settings(const AppConfig& config, bool incognito) {
  PermissionSettings settings{
      config.product_name, config.identifier, config.pages_location, {}, "tovra-desktop"};
  if (char* exe = g_file_read_link("/proc/self/exe", nullptr)) {
    char* name = g_path_get_basename(exe);
    settings.command = name;
    g_free(name);
    g_free(exe);
  }
  if (!incognito) {
    // Beside the web profile (the engine's data folder), which the user's reset also names.
    settings.store_file =
        permission_store_file(std::filesystem::path(g_get_user_data_dir()) / config.identifier);
  }
  return settings;
}

std::optional<PermissionAnswer> PermissionRequests::Answers::answer(std::string_view origin,
                                                                    PermissionKind kind) const {
  if (auto answer = run_.answer(origin, kind)) return answer;
  return kept_.answer(origin, kind);
}

PermissionRequests::PermissionRequests(PermissionSettings settings)
    : settings_(std::move(settings)),
      store_(settings_.store_file),
      notifications_(settings_.product_name, settings_.identifier) {}

PermissionRequests::~PermissionRequests() {
  if (idle_) g_source_remove(idle_);
  if (context_) g_signal_handlers_disconnect_by_data(context_, this);
  prompt_.close();
  for (Pending& pending : pending_) webkit_permission_request_deny(pending.request.get());
  if (asking_) webkit_permission_request_deny(asking_->request.get());
}

void PermissionRequests::enable_features(WebKitSettings* settings) {
  // getUserMedia; the capture devices open only when a page asks and is granted.
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

void PermissionRequests::serve(WebKitWebContext* context) {
  context_ = context;
  g_signal_connect(context, "initialize-notification-permissions",
                   G_CALLBACK(&PermissionRequests::on_initialize_notifications), this);
}

void PermissionRequests::watch(WebKitWebView* view) {
  g_signal_connect(view, "permission-request", G_CALLBACK(&PermissionRequests::on_request), this);
  g_signal_connect(view, "query-permission-state", G_CALLBACK(&PermissionRequests::on_query), this);
  g_signal_connect(view, "show-notification", G_CALLBACK(&PermissionRequests::on_notification),
                   this);
}

void PermissionRequests::on_initialize_notifications(WebKitWebContext* context,
                                                     gpointer data) noexcept {
  auto* self = static_cast<PermissionRequests*>(data);
  GList* allowed = nullptr;
  GList* refused = nullptr;
  try {
    const std::string origin = web_app_origin(self->settings_.pages_location);
    const auto answer =
        origin.empty() ? std::nullopt : self->store_.answer(origin, PermissionKind::Notifications);
    if (answer) {
      WebKitSecurityOrigin* security = webkit_security_origin_new_for_uri(origin.c_str());
      if (*answer == PermissionAnswer::Allow) {
        allowed = g_list_prepend(allowed, security);
      } else {
        refused = g_list_prepend(refused, security);
      }
    }
  } catch (...) {
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, refused);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(refused, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

gboolean PermissionRequests::on_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                        gpointer data) noexcept {
  auto* self = static_cast<PermissionRequests*>(data);
  try {
    // The engine names no frame for a request: it comes from a document of the top page's
    // origin, or from a frame the web app's own page delegated the feature to (a frame of
    // another origin may ask only with the page's allow= attribute).
    std::string page = view_page(view);
    std::vector<PermissionKind> kinds = kinds_of(request);
    const PermissionRequest asked{page, page, kinds};
    const PermissionDecision decision =
        decide_permission(asked, self->settings_.pages_location, self->answers_);
    if (decision != PermissionDecision::Ask) {
      carry_out(request, decision);
      return TRUE;
    }
    self->pending_.push_back(
        Pending{take_ref(request), take_ref(view), std::move(page), std::move(kinds)});
    // The prompt shows from the main loop, after the engine's signal has returned.
    if (!self->idle_) self->idle_ = g_idle_add(&PermissionRequests::on_idle, self);
  } catch (...) {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean PermissionRequests::on_idle(gpointer data) noexcept {
  auto* self = static_cast<PermissionRequests*>(data);
  self->idle_ = 0;
  try {
    self->settle();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

void PermissionRequests::settle() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    const PermissionRequest asked{it->top_page, it->top_page, it->kinds};
    // The page moved on since it asked: its request goes with it.
    const bool same_page =
        without_fragment(view_page(it->view.get())) == without_fragment(it->top_page);
    const PermissionDecision decision =
        same_page ? decide_permission(asked, settings_.pages_location, answers_)
                  : PermissionDecision::Deny;
    if (decision == PermissionDecision::Ask) {
      ++it;
      continue;
    }
    GObjectRef<WebKitPermissionRequest> request = std::move(it->request);
    it = pending_.erase(it);
    carry_out(request.get(), decision);
  }
  if (pending_.empty() || asking_) return;
  asking_ = std::move(pending_.front());
  pending_.pop_front();
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(asking_->view.get()));
  if (!GTK_IS_WINDOW(toplevel)) {
    heard(std::nullopt, PermissionPrompt::Keep::ForThisRun);
    return;
  }
  gtk_window_present(GTK_WINDOW(toplevel));
  prompt_.show(
      GTK_WINDOW(toplevel),
      PermissionPrompt::Question{permission_question(settings_.product_name, asking_->kinds),
                                 permission_reason(asking_->kinds),
                                 permission_change_hint(settings_.product_name, settings_.command)},
      [this](std::optional<PermissionAnswer> answer, PermissionPrompt::Keep keep) {
        heard(answer, keep);
      });
}

void PermissionRequests::heard(std::optional<PermissionAnswer> answer,
                               PermissionPrompt::Keep keep) {
  if (!asking_) return;
  Pending asked = std::move(*asking_);
  asking_.reset();
  const PermissionRequest request{asked.top_page, asked.top_page, asked.kinds};
  const auto origin = permission_origin(request, settings_.pages_location);
  if (answer && origin) {
    // An answer is asked for only while none is known: this run's never hides a kept one.
    for (PermissionKind kind : asked.kinds) {
      // When the file cannot be written the answer is not kept; this run has it all the same.
      if (keep != PermissionPrompt::Keep::Remembered || !store_.remember(*origin, kind, *answer))
        (void)this_run_.remember(*origin, kind, *answer);
    }
  }
  carry_out(asked.request.get(), answer == PermissionAnswer::Allow ? PermissionDecision::Grant
                                                                   : PermissionDecision::Deny);
  // The others waiting may be decided now, or are asked next.
  if (!idle_) idle_ = g_idle_add(&PermissionRequests::on_idle, this);
}

gboolean PermissionRequests::on_query(WebKitWebView*, WebKitPermissionStateQuery* query,
                                      gpointer data) noexcept {
  auto* self = static_cast<PermissionRequests*>(data);
  WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
  try {
    const char* name = webkit_permission_state_query_get_name(query);
    WebKitSecurityOrigin* origin = webkit_permission_state_query_get_security_origin(query);
    char* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
    const std::string origin_text = text ? text : "";
    g_free(text);
    switch (permission_state(name ? name : "", origin_text, self->settings_.pages_location,
                             self->answers_)) {
      case PermissionState::Granted:
        state = WEBKIT_PERMISSION_STATE_GRANTED;
        break;
      case PermissionState::Prompt:
        state = WEBKIT_PERMISSION_STATE_PROMPT;
        break;
      case PermissionState::Denied:
        break;
    }
  } catch (...) {
  }
  webkit_permission_state_query_finish(query, state);
  return TRUE;
}

gboolean PermissionRequests::on_notification(WebKitWebView* view, WebKitNotification* notification,
                                             gpointer data) noexcept {
  auto* self = static_cast<PermissionRequests*>(data);
  try {
    self->notifications_.show(notification, view);
  } catch (...) {
  }
  return TRUE;
}

}  // namespace tovra::shell::gtk
