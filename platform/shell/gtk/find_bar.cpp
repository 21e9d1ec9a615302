/*
 * Searches the page's text through WebKit's find controller, driven from a bar laid over the view.
 * Keys the page left alone, the entry's signals and the buttons lead to opening, stepping,
 * searching or closing; the controller answers later with a total or a failure, and the label
 * follows. The controller does not report which match is current, so the position is reckoned
 * here, next to flags saying whether a search runs and whether its total is known. The widgets are
 * built at the first opening and afterwards just shown and hidden.
 */
#include "shell/gtk/find_bar.h"

namespace tovra::shell::gtk {
namespace {

// The search and the count are given the same options, so the total covers the matches that
// stepping visits. Wrapping here is what the position arithmetic in step relies on.
constexpr auto kFindOptions = static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE) |
                              static_cast<guint32>(WEBKIT_FIND_OPTIONS_WRAP_AROUND);

// The page's focused element and caret as the bar opens, and the same given back as it
// closes: a find selects its match, which would leave the caret there, outside the field the
// user was typing in. The scripts run in a world of their own, where the page cannot see or
// change what they keep.
constexpr const char* kScriptWorld = "tovra-find-bar";
// The range is cloned because the selection's own would change as the find moves the selection.
// start stays null for an element without a text caret, which tells the second script to restore
// the range instead.
constexpr const char* kKeepCaret = R"JS((function () {
  var el = document.activeElement, sel = document.getSelection(), start = null, end = null;
  try { if (el && el.setSelectionRange) { start = el.selectionStart; end = el.selectionEnd; } }
  catch (e) {}
  window.tovraCaret = { el: el, start: start, end: end,
                        range: sel && sel.rangeCount ? sel.getRangeAt(0).cloneRange() : null };
})())JS";
// A text field gets focus and its caret back, and the script stops there; otherwise the document's
// selection is rebuilt. The kept value is cleared first, so it is used once, and an element the
// page has since removed is skipped.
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

// Nothing waits for the script: with no callback given, its result and any error are dropped. Both
// scripts must run in the same world, or the second would not find what the first kept.
void run_in_page(WebKitWebView* view, const char* script) {
  webkit_web_view_evaluate_javascript(view, script, -1, kScriptWorld, nullptr, nullptr, nullptr,
                                      nullptr);
}

// Drops state bits such as Caps Lock and Num Lock, so that the exact comparisons against Ctrl or
// Shift still hold while a lock is on.
guint modifiers_of(const GdkEventKey& event) {
  return event.state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
}

// The bar's look: a panel hanging from the view's top edge, in the theme's colours.
constexpr const char* kBarStyle = R"CSS(
.tovra-find-bar {
  background-color: @theme_bg_color;
  border: 1px solid @borders;
  border-top-width: 0;
  border-radius: 0 0 6px 6px;
  padding: 4px 6px;
}
)CSS";

// The button is returned floating; the box it is packed into takes ownership.
GtkWidget* icon_button(const char* icon, const char* tooltip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, tooltip);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  // A click leaves the keyboard in the entry.
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

}  // namespace

// Takes a reference on the view but none on the overlay, which must still exist when the bar is
// first opened.
FindBar::FindBar(WebKitWebView* view, GtkOverlay* overlay)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), overlay_(overlay) {
  // After the view's own handler: only the keys the page left alone come back.
  g_signal_connect_after(view_, "key-press-event", G_CALLBACK(&FindBar::on_view_key), this);
  WebKitFindController* find = webkit_web_view_get_find_controller(view_);
  g_signal_connect(find, "counted-matches", G_CALLBACK(&FindBar::on_counted), this);
  g_signal_connect(find, "failed-to-find-text", G_CALLBACK(&FindBar::on_not_found), this);
}

// The controller is reached through the view, so the view's reference goes last. The entry is
// disconnected while the reference taken in open still keeps it valid, even if its window is gone.
FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_), this);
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

// Returns whether the key was used; true stops it from travelling further. Escape counts only
// while the bar shows, so otherwise it stays free for the window.
bool FindBar::key(const GdkEventKey& event) {
  const guint modifiers = modifiers_of(event);
  // Caps Lock turns the key value into F, hence both letters. The modifiers must be Ctrl alone:
  // Ctrl+Shift+F is not taken.
  if ((event.keyval == GDK_KEY_f || event.keyval == GDK_KEY_F) &&
      modifiers == static_cast<guint>(GDK_CONTROL_MASK)) {
    open();
    return true;
  }
  if (event.keyval == GDK_KEY_F3 && (modifiers & ~static_cast<guint>(GDK_SHIFT_MASK)) == 0) {
    // With the bar closed, it opens and finds its last text again.
    if (!bar_ || !gtk_widget_get_visible(bar_)) open();
    // close leaves the text in the entry but ends the search, so after a reopening this starts a
    // new search for that text; with an empty entry it does nothing.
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
    gtk_entry_set_width_chars(GTK_ENTRY(entry_), 24);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Find in page");
    count_ = gtk_label_new("");
    // Room for "999 of 999" and "No results", so that the bar keeps its width.
    gtk_label_set_width_chars(GTK_LABEL(count_), 11);
    gtk_label_set_xalign(GTK_LABEL(count_), 0);
    GtkWidget* previous = icon_button("go-up-symbolic", "Previous match (Shift+F3)");
    GtkWidget* next = icon_button("go-down-symbolic", "Next match (F3)");
    GtkWidget* done = icon_button("window-close-symbolic", "Close (Esc)");
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    // A provider added to one style context applies to that widget alone, so the row's children
    // keep the theme's look. The context holds its own reference, which is why ours can go at
    // once.
    GtkStyleContext* style = gtk_widget_get_style_context(row);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kBarStyle, -1, nullptr);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_style_context_add_class(style, "tovra-find-bar");
    // Without these alignments the overlay would stretch the row over the whole view; with them it
    // keeps its natural size in the top corner at the end side.
    gtk_widget_set_halign(row, GTK_ALIGN_END);
    gtk_widget_set_valign(row, GTK_ALIGN_START);
    gtk_widget_set_margin_end(row, 16);
    gtk_box_pack_start(GTK_BOX(row), entry_, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), count_, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(row), previous, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), next, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), done, FALSE, FALSE, 0);
    bar_ = row;
    // Over the view: the page neither shrinks nor scrolls as the bar comes and goes.
    gtk_overlay_add_overlay(overlay_, bar_);
    g_signal_connect(entry_, "search-changed", G_CALLBACK(&FindBar::on_changed), this);
    g_signal_connect(entry_, "activate", G_CALLBACK(&FindBar::on_next), this);
    g_signal_connect(entry_, "next-match", G_CALLBACK(&FindBar::on_next), this);
    g_signal_connect(entry_, "previous-match", G_CALLBACK(&FindBar::on_previous), this);
    g_signal_connect(entry_, "stop-search", G_CALLBACK(&FindBar::on_stop), this);
    g_signal_connect(entry_, "key-press-event", G_CALLBACK(&FindBar::on_entry_key), this);
    g_signal_connect(previous, "clicked", G_CALLBACK(&FindBar::on_previous_clicked), this);
    g_signal_connect(next, "clicked", G_CALLBACK(&FindBar::on_next_clicked), this);
    g_signal_connect(done, "clicked", G_CALLBACK(&FindBar::on_close_clicked), this);
  }
  // Only when going from hidden to shown: Ctrl+F pressed again with the bar open would otherwise
  // replace the kept caret with the current match. A freshly built row is still hidden here, so
  // the first opening counts too.
  if (!gtk_widget_get_visible(bar_)) run_in_page(view_, kKeepCaret);
  gtk_widget_show_all(bar_);
  gtk_widget_grab_focus(entry_);
  // The previous text is selected whole, so typing replaces it.
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

// Order matters: the flags are cleared before show_count so that it blanks the label and removes
// the error look, and the caret is given back last, once the search has ended and the view has the
// focus again. A count still on its way is then ignored because searching_ is false.
void FindBar::close() {
  if (!bar_) return;
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(view_));
  searching_ = false;
  counted_ = false;
  show_count();
  gtk_widget_hide(bar_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  run_in_page(view_, kGiveCaretBack);
}

// Needs the entry to exist: key opens the bar first, and the other callers are signals of the
// bar's own widgets.
void FindBar::step(bool forward) {
  WebKitFindController* find = webkit_web_view_get_find_controller(view_);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!text || !*text) return;
  // A new text, or the bar reopened after a close: the search starts again.
  if (!searching_ || g_strcmp0(webkit_find_controller_get_search_text(find), text) != 0) {
    search(text);
    return;
  }
  if (forward) {
    webkit_find_controller_search_next(find);
  } else {
    webkit_find_controller_search_previous(find);
  }
  // The search wraps around, and so does the count.
  if (counted_ && matches_ > 0) {
    // Positions run from 1 to matches_. With 3 matches, forward goes from 2 to 2 % 3 + 1 = 3 and
    // from 3 to 3 % 3 + 1 = 1; backward goes from 1 to 3.
    current_ = forward ? current_ % matches_ + 1 : (current_ > 1 ? current_ - 1 : matches_);
    show_count();
  }
}

// The state is reset before the controller is asked, so the label stays blank until a total for
// this text arrives instead of showing the old one. The search marks the matches and the separate
// count delivers their number; G_MAXUINT leaves both without a practical limit.
void FindBar::search(const char* text) {
  WebKitFindController* find = webkit_web_view_get_find_controller(view_);
  searching_ = true;
  counted_ = false;
  current_ = 1;
  show_count();
  webkit_find_controller_search(find, text, kFindOptions, G_MAXUINT);
  webkit_find_controller_count_matches(find, text, kFindOptions, G_MAXUINT);
}

void FindBar::show_count() {
  // The label does not exist before the first opening. After that there are three displays: blank
  // while no total is known, "No results" with the entry in the theme's error style, or the
  // position and total.
  if (!count_) return;
  GtkStyleContext* style = gtk_widget_get_style_context(entry_);
  if (!searching_ || !counted_) {
    gtk_label_set_text(GTK_LABEL(count_), "");
    gtk_style_context_remove_class(style, "error");
    return;
  }
  if (matches_ == 0) {
    gtk_label_set_text(GTK_LABEL(count_), "No results");
    gtk_style_context_add_class(style, "error");
    return;
  }
  gtk_style_context_remove_class(style, "error");
  char* text = g_strdup_printf("%u of %u", current_, matches_);
  gtk_label_set_text(GTK_LABEL(count_), text);
  g_free(text);
}

void FindBar::on_counted(WebKitFindController* find, guint count, gpointer data) noexcept {
  auto* self = static_cast<FindBar*>(data);
  // A count for an earlier text, or after the bar closed, says nothing now.
  if (!self->searching_ || !self->entry_ ||
      g_strcmp0(webkit_find_controller_get_search_text(find),
                gtk_entry_get_text(GTK_ENTRY(self->entry_))) != 0) {
    return;
  }
  self->counted_ = true;
  self->matches_ = count;
  // Keeps the position within the total: a new search starts at 1, so a count of 7 leaves 1 and a
  // count of 0 makes it 0.
  if (self->current_ > count) self->current_ = count > 0 ? 1 : 0;
  self->show_count();
}

void FindBar::on_not_found(WebKitFindController*, gpointer data) noexcept {
  auto* self = static_cast<FindBar*>(data);
  if (!self->searching_) return;
  // A failure is as good as a count of zero, so "No results" can show without waiting for the
  // total.
  self->counted_ = true;
  self->matches_ = 0;
  self->current_ = 0;
  self->show_count();
}

void FindBar::on_next_clicked(GtkButton*, gpointer data) noexcept {
  static_cast<FindBar*>(data)->step(true);
}

void FindBar::on_previous_clicked(GtkButton*, gpointer data) noexcept {
  static_cast<FindBar*>(data)->step(false);
}

void FindBar::on_close_clicked(GtkButton*, gpointer data) noexcept {
  static_cast<FindBar*>(data)->close();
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
  // Enter without Shift is not taken here: it reaches the entry, whose "activate" signal leads to
  // on_next.
  if ((event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) && shift_only) {
    self->step(false);
    return TRUE;
  }
  return FALSE;
}

void FindBar::on_changed(GtkSearchEntry* entry, gpointer data) noexcept {
  auto* self = static_cast<FindBar*>(data);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  // An emptied entry ends the search, or the old text's matches would stay marked. The bar itself
  // stays open.
  if (!text || !*text) {
    self->searching_ = false;
    self->counted_ = false;
    self->show_count();
    webkit_find_controller_search_finish(webkit_web_view_get_find_controller(self->view_));
    return;
  }
  self->search(text);
}

void FindBar::on_next(GtkSearchEntry*, gpointer data) noexcept {
  static_cast<FindBar*>(data)->step(true);
}

void FindBar::on_previous(GtkSearchEntry*, gpointer data) noexcept {
  static_cast<FindBar*>(data)->step(false);
}

// The entry emits this signal on Escape, so Escape closes the bar from the entry as key does from
// the page.
void FindBar::on_stop(GtkSearchEntry*, gpointer data) noexcept {
  static_cast<FindBar*>(data)->close();
}

}  // namespace tovra::shell::gtk
