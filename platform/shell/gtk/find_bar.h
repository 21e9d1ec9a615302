#pragma once

// Find in page: Ctrl+F opens a small find bar above the view, F3 and Shift+F3 (or Enter and
// Shift+Enter in the bar) go to the next and previous match, Esc closes it and gives the
// keyboard back to the page, with the caret where it was (in the field the user typed in).
// The keys act only when the page has left them alone, as a browser's do; the bar is made
// the first time it is asked for.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovra::shell::gtk {

class FindBar {
 public:
  // The bar goes into box, above view; both outlive the bar.
  FindBar(WebKitWebView* view, GtkBox* box);
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;
  ~FindBar();

 private:
  static gboolean on_view_key(GtkWidget* widget, GdkEventKey* event, gpointer data) noexcept;
  static gboolean on_entry_key(GtkWidget* widget, GdkEventKey* event, gpointer data) noexcept;
  static void on_changed(GtkSearchEntry* entry, gpointer data) noexcept;
  static void on_next(GtkSearchEntry* entry, gpointer data) noexcept;
  static void on_previous(GtkSearchEntry* entry, gpointer data) noexcept;
  static void on_stop(GtkSearchEntry* entry, gpointer data) noexcept;

  bool key(const GdkEventKey& event);
  void open();
  void close();
  void step(bool forward);

  WebKitWebView* view_;  // a reference of the bar's own
  GtkBox* box_;
  GtkWidget* bar_ = nullptr;    // owned by box_ once made
  GtkWidget* entry_ = nullptr;  // a reference of the bar's own
  // The engine searches for the entry's text (from the first search to a close).
  bool searching_ = false;
};

}  // namespace tovra::shell::gtk
