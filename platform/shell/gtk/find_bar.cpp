#include "shell/gtk/find_bar.h"

namespace tovra::shell::gtk {
namespace {

constexpr auto kFindOptions = static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) |
                              static_cast<guint32>(WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// The page's focused element and caret as the bar opens, and the same given back as it
// closes: a find selects its match, which would leave the caret there, outside the field the
// user was typing in. The scripts run in a world of their own, where the page cannot see or
// change what they keep.
constexpr const char* kScriptWorld = "tovra-find-bar";
constexpr const char* kKeepCaret = R"JS((function () {
  var el = document.activeElement, sel = document.getSelection(), start = null, end = null;
  try { if (el && el.setSelectionRange) { start = el.selectionStart; end = el.selectionEnd; } }
  catch (e) {}
  window.tovraCaret = { el: el, start: start, end: end,
                        range: sel && sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null };
})())JS";
constexpr const char* kGiveCaretBack = R"JS((function () {
  var kept = window.tovraCaret, sel = document.getSelection();
  window.tovraCaret = null;
  if (!kept) return;
  try {
    if (kept.el && kept.el !== document.body && kept.el.isConnected && kept.el.focus) {
      kept.el.focus();
      if (kept.start !== null) { kept.el.setSelectionRange(kept.start, kept.end); return; }
    }
    if (sel) { sel.removeAllRanges(); if (kept.range) sel.addRange(kept.range); }
  } catch (e) {}
})())JS";

void run_in_page(WebKitWebView* view, const char* script) {
  webkit_web_view_evaluate_javascript(view, script, -1, kScriptWorld, nullptr, nullptr, nullptr,
                                      nullptr);
}

guint modifiers_of(const GdkEventKey& event) {
  return event.state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
}

}  // namespace

FindBar::FindBar(WebKitWebView* view, GtkBox* box)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), box_(box) {
  // After the view's own handler: only the keys the page left alone come back.
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(&FindBar::on_view_key), this);
}

FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(view_, this);
  if (entry_) {
    g_signal_handlers_disconnect_by_data(entry_, this);
    g_object_unref(entry_);
  }
  g_object_unref(view_);
}

gboolean FindBar::on_view_key(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  return static_cast<FindBar*>(data)->key(*event) ? TRUE : FALSE;
}

bool FindBar::key(const GdkEventKey& event) {
  const guint modifiers = modifiers_of(event);
  if ((event.keyval == GDK_KEY_f || event.keyval == GDK_KEY_F) &&
      modifiers == static_cast<guint>(GDK_CONTROL_MASK)) {
    open();
    return true;
  }
  if (event.keyval == GDK_KEY_F3 && (modifiers & ~static_cast<guint>(GDK_SHIFT_MASK)) == 0) {
    // With the bar closed, it opens and finds its last text again.
    if (!bar_ || !gtk_widget_get_visible(bar_)) open();
    step((modifiers & GDK_SHIFT_MASK) == 0);
    return true;
  }
  if (event.keyval == GDK_KEY_Escape && modifiers == 0 && bar_ && gtk_widget_get_visible(bar_)) {
    close();
    return true;
  }
  return false;
}

void FindBar::open() {
  if (!bar_) {
    // A reference of the bar's own: the window may destroy its widgets first.
    entry_ = GTK_WIDGET(g_object_ref_sink(gtk_search_entry_new()));
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 30);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_start(row, 6);
    gtk_widget_set_margin_end(row, 6);
    gtk_widget_set_margin_top(row, 4);
    gtk_widget_set_margin_bottom(row, 4);
    gtk_box_pack_end(GTK_BOX(row), entry_, FALSE, FALSE, 0);
    bar_ = row;
    // Above the view, which was packed at the end first.
    gtk_box_pack_end(box_, bar_, FALSE, FALSE, 0);
    g_signal_connect(entry_, "search-changed", G_CALLBACK(&FindBar::on_changed), this);
    g_signal_connect(entry_, "activate", G_CALLBACK(&FindBar::on_next), this);
    g_signal_connect(entry_, "next-match", G_CALLBACK(&FindBar::on_next), this);
    g_signal_connect(entry_, "previous-match", G_CALLBACK(&FindBar::on_previous), this);
    g_signal_connect(entry_, "stop-search", G_CALLBACK(&FindBar::on_stop), this);
    g_signal_connect(entry_, "key-press-event", G_CALLBACK(&FindBar::on_entry_key), this);
  }
  if (!gtk_widget_get_visible(bar_)) run_in_page(view_, kKeepCaret);
  gtk_widget_show_all(bar_);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void FindBar::close() {
  if (!bar_) return;
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
  searching_ = false;
  gtk_widget_hide(bar_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  run_in_page(view_, kGiveCaretBack);
}

void FindBar::step(bool forward) {
  WebKitFindController* find = webkit_web_view_get_find_controller(view_);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!text || !*text) return;
  // A new text, or the bar reopened after a close: the search starts again.
  if (!searching_ || g_strcmp0(webkit_find_controller_get_search_text(find), text) != 0) {
    webkit_find_controller_search(find, text, kFindOptions, G_MAXUINT);
    searching_ = true;
  } else if (forward) {
    webkit_find_controller_search_next(find);
  } else {
    webkit_find_controller_search_previous(find);
  }
}

// F3, Shift+F3 and Shift+Enter in the bar; the search entry's own keys do the rest.
gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto* self = static_cast<FindBar*>(data);
  const guint modifiers = modifiers_of(*event);
  const bool shift_only = modifiers == static_cast<guint>(GDK_SHIFT_MASK);
  if (event->keyval == GDK_KEY_F3 && (modifiers == 0 || shift_only)) {
    self->step(modifiers == 0);
    return TRUE;
  }
  if ((event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) && shift_only) {
    self->step(false);
    return TRUE;
  }
  return FALSE;
}

void FindBar::on_changed(GtkSearchEntry* entry, gpointer data) noexcept {
  auto* self = static_cast<FindBar*>(data);
  WebKitFindController* find = webkit_web_view_get_find_controller(self->view_);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  self->searching_ = text && *text;
  if (!self->searching_) {
    webkit_find_controller_search_finish(find);
    return;
  }
  webkit_find_controller_search(find, text, kFindOptions, G_MAXUINT);
}

void FindBar::on_next(GtkSearchEntry*, gpointer data) noexcept {
  static_cast<FindBar*>(data)->step(true);
}

void FindBar::on_previous(GtkSearchEntry*, gpointer data) noexcept {
  static_cast<FindBar*>(data)->step(false);
}

void FindBar::on_stop(GtkSearchEntry*, gpointer data) noexcept {
  static_cast<FindBar*>(data)->close();
}

}  // namespace tovra::shell::gtk
