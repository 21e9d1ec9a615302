#pragma once

// Find in page: Ctrl+F opens a small find bar over the view's top right corner (over it, so
// that the page keeps its size and scroll position), F3 and Shift+F3 (or Enter and
// Shift+Enter in the bar, or its arrow buttons) go to the next and previous match, and the bar
// counts them ("3 of 12", or "No results"). Esc or its close button closes it and gives the
// keyboard back to the page, with the caret where it was (in the field the user typed in).
// The keys act only when the page has left them alone, as a browser's do; the bar is made
// the first time it is asked for.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovra::shell::gtk {

class FindBar {
 public:
  // The bar goes over view in overlay, whose child view is; both outlive the bar.
  FindBar(WebKitWebView* view, GtkOverlay* overlay);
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
  static void on_next_clicked(GtkButton* button, gpointer data) noexcept;
  static void on_previous_clicked(GtkButton* button, gpointer data) noexcept;
  static void on_close_clicked(GtkButton* button, gpointer data) noexcept;
  static void on_counted(WebKitFindController* find, guint count, gpointer data) noexcept;
  static void on_not_found(WebKitFindController* find, gpointer data) noexcept;

  bool key(const GdkEventKey& event);
  void open();
  void close();
  void step(bool forward);
  // Searches for text from the start, and counts its matches.
  void search(const char* text);
  // Shows where the search stands: "3 of 12", "No results", or nothing.
  void show_count();

  WebKitWebView* view_;  // a reference of the bar's own
  GtkOverlay* overlay_;
  GtkWidget* bar_ = nullptr;    // owned by overlay_ once made
  GtkWidget* entry_ = nullptr;  // a reference of the bar's own
  GtkWidget* count_ = nullptr;  // the bar's
  // The matches of the text searched for, once counted, and which of them is current (from
  // 1), counted by the steps since the search started: the engine tells only the total.
  bool counted_ = false;
  guint matches_ = 0;
  guint current_ = 0;
  // The engine searches for the entry's text (from the first search to a close).
  bool searching_ = false;
};

}  // namespace tovra::shell::gtk
