#include "shell/gtk/script_dialogs.h"

#include <memory>
#include <utility>

namespace tovra::shell::gtk {
namespace {

constexpr gint kAccept = 1;
constexpr gint kCancel = 2;

// A message longer than this is cut: a dialog taller than the screen has no buttons to press.
constexpr glong kMaxMessageChars = 2000;

struct GFreeDeleter {
  void operator()(gchar* p) const noexcept { g_free(p); }
};

std::string shown_message(const char* message) {
  if (!message) return {};
  if (g_utf8_strlen(message, -1) <= kMaxMessageChars) return message;
  std::unique_ptr<gchar, GFreeDeleter> cut(g_utf8_substring(message, 0, kMaxMessageChars));
  return std::string(cut.get()) + "\u2026";
}

}  // namespace

ScriptDialogs::ScriptDialogs(WebKitWebView* view, GtkWindow* window, std::string product_name,
                             Hooks hooks)
    : view_(view),
      window_(window),
      product_name_(std::move(product_name)),
      hooks_(std::move(hooks)) {
  g_signal_connect(view_, "script-dialog", G_CALLBACK(&ScriptDialogs::on_script_dialog), this);
}

ScriptDialogs::~ScriptDialogs() {
  g_signal_handlers_disconnect_by_data(view_, this);
  cancel();
}

void ScriptDialogs::cancel() noexcept {
  if (pending_) finish(false);
}

gboolean ScriptDialogs::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                         gpointer data) noexcept {
  auto* self = static_cast<ScriptDialogs*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool leave_page = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  try {
    if (leave_page && self->hooks_.leave_agreed()) {
      // The user said "Leave" already; the engine asks again for the program's next load.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      return TRUE;
    }
    // One page has one dialog at a time; another one (a close asked while a question shows)
    // is refused.
    if (self->pending_) {
      if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || leave_page) {
        webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      }
      return TRUE;
    }
    self->show(dialog);
  } catch (...) {
    // Out of memory: the page hears "cancel".
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || leave_page) {
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
    }
  }
  return TRUE;
}

void ScriptDialogs::show(WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* box = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    // The engine's message is its own fixed text; the page's is ignored, as in browsers.
    const bool closing = hooks_.closing();
    const std::string headline = closing ? "Close " + product_name_ + "?" : "Leave this page?";
    box = gtk_message_dialog_new(window_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                 GTK_BUTTONS_NONE, "%s", headline.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s",
                                             "Changes you made may not be saved.");
    gtk_dialog_add_buttons(GTK_DIALOG(box), "_Stay", kCancel, closing ? "_Close" : "_Leave",
                           kAccept, nullptr);
    // Enter keeps the page: losing work takes a deliberate choice.
    gtk_dialog_set_default_response(GTK_DIALOG(box), kCancel);
  } else {
    const std::string message = shown_message(webkit_script_dialog_get_message(dialog));
    box = gtk_message_dialog_new(
        window_, GTK_DIALOG_DESTROY_WITH_PARENT,
        type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
        GTK_BUTTONS_NONE, "%s", message.c_str());
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
      gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", kCancel);
    }
    gtk_dialog_add_button(GTK_DIALOG(box), "_OK", kAccept);
    gtk_dialog_set_default_response(GTK_DIALOG(box), kAccept);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
      entry_ = gtk_entry_new();
      const char* value = webkit_script_dialog_prompt_get_default_text(dialog);
      gtk_entry_set_text(GTK_ENTRY(entry_), value ? value : "");
      gtk_entry_set_activates_default(GTK_ENTRY(entry_), TRUE);
      GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box));
      gtk_box_pack_end(GTK_BOX(area), entry_, FALSE, FALSE, 0);
      gtk_widget_show(entry_);
      gtk_widget_grab_focus(entry_);
    }
  }
  // The product's name, never the page's address.
  gtk_window_set_title(GTK_WINDOW(box), product_name_.c_str());
  gtk_window_set_modal(GTK_WINDOW(box), TRUE);
  g_signal_connect(box, "response", G_CALLBACK(&ScriptDialogs::on_response), this);
  g_signal_connect(box, "destroy", G_CALLBACK(&ScriptDialogs::on_destroy), this);
  pending_ = webkit_script_dialog_ref(dialog);
  dialog_ = box;
  hooks_.opened();
  gtk_window_present(GTK_WINDOW(box));
}

void ScriptDialogs::finish(bool accepted) noexcept {
  WebKitScriptDialog* dialog = std::exchange(pending_, nullptr);
  GtkWidget* box = std::exchange(dialog_, nullptr);
  GtkWidget* entry = std::exchange(entry_, nullptr);
  if (!dialog) return;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const bool leave_page = type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM;
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || leave_page) {
    webkit_script_dialog_confirm_set_confirmed(dialog, accepted ? TRUE : FALSE);
  } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && accepted && entry) {
    // Unset, the page's prompt() returns null: cancelled.
    webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry)));
  }
  try {
    // Before the page goes on: a "Stay" puts the lifecycle back on the page first.
    hooks_.closed(leave_page ? PageDialog::LeavePage : PageDialog::Other, accepted && leave_page);
  } catch (...) {
  }
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  if (box) {
    g_signal_handlers_disconnect_by_data(box, this);
    gtk_widget_destroy(box);
  }
}

void ScriptDialogs::on_response(GtkDialog*, gint response, gpointer data) noexcept {
  static_cast<ScriptDialogs*>(data)->finish(response == kAccept);
}

void ScriptDialogs::on_destroy(GtkWidget*, gpointer data) noexcept {
  // Its window went first (GTK_DIALOG_DESTROY_WITH_PARENT).
  auto* self = static_cast<ScriptDialogs*>(data);
  self->dialog_ = nullptr;
  self->entry_ = nullptr;
  self->finish(false);
}

}  // namespace tovra::shell::gtk
