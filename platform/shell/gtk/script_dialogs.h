#pragma once

// A page's alert, confirm, prompt and leave-page question as the program's own dialogs:
// titled with the product's name and showing the page's message only. The engine's own boxes
// are titled with the page's address, which carries the sign-in's reserved fragment keys for
// anyone looking at the screen. A dialog sits over its window (modal to it) and holds up
// nothing else: the page hears the answer when the user gives it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "shell/navigation/page_lifecycle.h"

namespace tovra::shell::gtk {

class ScriptDialogs {
 public:
  struct Hooks {
    // Whether a leave-page question is answered "Leave" at once (page_lifecycle.h).
    std::function<bool()> leave_agreed;
    // Whether the window is being closed, which the leave-page question then asks about.
    std::function<bool()> closing;
    // A dialog opened; it closed with the user's answer (leave: "Leave" or "Close" to a
    // leave-page question).
    std::function<void()> opened;
    std::function<void(PageDialog dialog, bool leave)> closed;
  };

  // Answers view's dialogs over window from now on.
  ScriptDialogs(WebKitWebView* view, GtkWindow* window, std::string product_name, Hooks hooks);
  ScriptDialogs(const ScriptDialogs&) = delete;
  ScriptDialogs& operator=(const ScriptDialogs&) = delete;
  ~ScriptDialogs();

  // Takes an open dialog away as if the user had cancelled it (the page's process ended).
  void cancel() noexcept;

 private:
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog,
                                   gpointer data) noexcept;
  static void on_response(GtkDialog* dialog, gint response, gpointer data) noexcept;
  static void on_destroy(GtkWidget* widget, gpointer data) noexcept;

  void show(WebKitScriptDialog* dialog);
  // Hands the answer to the page and closes the dialog.
  void finish(bool accepted) noexcept;

  WebKitWebView* view_;
  GtkWindow* window_;
  std::string product_name_;
  Hooks hooks_;
  // The page's dialog waiting for the answer (a reference of our own), and ours.
  WebKitScriptDialog* pending_ = nullptr;
  GtkWidget* dialog_ = nullptr;
  GtkWidget* entry_ = nullptr;
};

}  // namespace tovra::shell::gtk
