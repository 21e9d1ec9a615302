#pragma once

// A page's requests for a new window (its "create" signal). None ever shows. A window.open of
// an address is routed at once (outbound_gtk.h); a blank one that the web app's page asks for
// at a person's action gets a web view that is never shown, so that the page can point it
// somewhere, and that first real navigation is routed as the page's own window.open would be
// (navigation/outbound.h): a download of the web app's goes to the save dialog with the web
// app's session, a page where the outbound rule sends it. The view goes once it is decided.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/outbound_gtk.h"
#include "shell/navigation/outbound.h"

namespace tovra::shell::gtk {

class NewWindows {
 public:
  // Answers opener's requests; settings outlive this.
  NewWindows(WebKitWebView* opener, const OutboundSettings* settings);
  NewWindows(const NewWindows&) = delete;
  NewWindows& operator=(const NewWindows&) = delete;
  // Views still waiting go; a download under way goes on without its view.
  ~NewWindows();

 private:
  // A blank window the page may still point somewhere.
  struct Hidden {
    NewWindows* owner;
    WebKitWebView* view;  // a reference of our own, never in a window
    std::string opener_page;
    Activation activation;
    // What the view's navigation became, while it is under way.
    WebKitDownload* download = nullptr;  // a reference of our own
    // Decided: the view goes at the next sweep.
    bool done = false;
  };

  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action,
                              gpointer data) noexcept;
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) noexcept;
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                   gpointer data) noexcept;
  static void on_close(WebKitWebView* view, gpointer data) noexcept;
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                                  gpointer data) noexcept;
  static void on_download_finished(WebKitDownload* download, gpointer data) noexcept;
  static gboolean on_sweep(gpointer data) noexcept;

  GtkWidget* create(WebKitNavigationAction* action);
  gboolean decide_navigation(Hidden& hidden, WebKitNavigationPolicyDecision* decision);
  gboolean decide_response(Hidden& hidden, WebKitResponsePolicyDecision* decision);
  // Marks hidden decided; its view goes from the main loop, not from inside its own signal.
  void finish(Hidden& hidden) noexcept;
  static void drop(Hidden& hidden) noexcept;

  WebKitWebView* opener_;  // a reference of our own
  WebKitWebContext* context_;
  const OutboundSettings* settings_;
  std::vector<std::unique_ptr<Hidden>> hidden_;
  guint sweep_ = 0;
};

}  // namespace tovra::shell::gtk
