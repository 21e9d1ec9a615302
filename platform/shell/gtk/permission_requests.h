#pragma once

// The engine's permission requests and permission queries, decided by the shell's policy
// (permission_policy.h): the web app's own origin is asked once per kind; the answer lasts
// until the program ends, or is kept (permission_store.h) when the user ticks "Remember this
// decision"; everything else is refused without a word. The engine only reports;
// the prompt shows from the main loop, never inside the engine's signal.

#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/gtk/desktop_notifications.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/permission_prompt.h"
#include "shell/navigation/permission_store.h"

namespace tovra::shell::gtk {

struct PermissionSettings {
  std::string product_name;
  std::string identifier;      // the icon name notifications carry
  std::string pages_location;  // the web app's base address
  // Where answers are kept; empty: for this run only (a private profile).
  std::filesystem::path store_file;
  // What starts the program from a terminal, for the prompt's line on the reset.
  std::string command;
};

// The settings for config's application; a private profile keeps answers for the run only.
PermissionSettings permission_settings(const AppConfig& config, bool incognito);

class PermissionRequests {
 public:
  explicit PermissionRequests(PermissionSettings settings);
  PermissionRequests(const PermissionRequests&) = delete;
  PermissionRequests& operator=(const PermissionRequests&) = delete;
  ~PermissionRequests();

  // Tells context's pages which origins may show notifications, from the kept answers.
  void serve(WebKitWebContext* context);
  // Decides view's requests and queries, and shows its notifications.
  void watch(WebKitWebView* view);
  // What the engine needs for the kinds the shell may grant; nothing starts before a page
  // asks.
  static void enable_features(WebKitSettings* settings);

 private:
  struct Pending {
    GObjectRef<WebKitPermissionRequest> request;
    GObjectRef<WebKitWebView> view;
    std::string top_page;
    std::vector<PermissionKind> kinds;
  };

  static void on_initialize_notifications(WebKitWebContext* context, gpointer data) noexcept;
  static gboolean on_request(WebKitWebView* view, WebKitPermissionRequest* request,
                             gpointer data) noexcept;
  static gboolean on_query(WebKitWebView* view, WebKitPermissionStateQuery* query,
                           gpointer data) noexcept;
  static gboolean on_notification(WebKitWebView* view, WebKitNotification* notification,
                                  gpointer data) noexcept;
  static gboolean on_idle(gpointer data) noexcept;

  // Answers every waiting request the kept answers decide, then asks about the first other.
  void settle();
  void heard(std::optional<PermissionAnswer> answer, PermissionPrompt::Keep keep);

  // This run's answers first, then the kept ones.
  class Answers final : public PermissionAnswers {
   public:
    Answers(const PermissionStore& run, const PermissionStore& kept) : run_(run), kept_(kept) {}
    std::optional<PermissionAnswer> answer(std::string_view origin,
                                           PermissionKind kind) const override;

   private:
    const PermissionStore& run_;
    const PermissionStore& kept_;
  };

  PermissionSettings settings_;
  PermissionStore store_;
  PermissionStore this_run_{std::filesystem::path()};  // in memory only
  Answers answers_{this_run_, store_};
  PermissionPrompt prompt_;
  DesktopNotifications notifications_;
  std::deque<Pending> pending_;
  std::optional<Pending> asking_;  // the request the prompt asks about
  WebKitWebContext* context_ = nullptr;
  guint idle_ = 0;
};

}  // namespace tovra::shell::gtk
