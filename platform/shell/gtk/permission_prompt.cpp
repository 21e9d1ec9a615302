#include "shell/gtk/permission_prompt.h"

#include <utility>

namespace tovra::shell::gtk {
namespace {

constexpr gint kAllow = 1;
constexpr gint kDeny = 2;

}  // namespace

void PermissionPrompt::show(GtkWindow* parent, const Question& question, Answer answer) {
  close();
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", question.headline.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           question.reason.c_str());
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GtkWidget* remember = gtk_check_button_new_with_mnemonic("_Remember this decision");
  gtk_widget_set_margin_top(remember, 6);
  gtk_box_pack_start(GTK_BOX(area), remember, FALSE, FALSE, 0);
  GtkWidget* hint = gtk_label_new(question.change_hint.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(hint), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(hint), 50);
  gtk_label_set_xalign(GTK_LABEL(hint), 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(hint), "dim-label");
  gtk_box_pack_start(GTK_BOX(area), hint, FALSE, FALSE, 0);
  gtk_widget_show_all(area);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Don't allow", kDeny, "_Allow", kAllow, nullptr);
  // Enter alone never grants anything: Don't allow is the default and has the keyboard (the
  // box would otherwise take it first, and Enter would tick it).
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kDeny);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), kDeny));
  // The headline says what is asked; the title only what kind of window this is.
  gtk_window_set_title(GTK_WINDOW(dialog), "Permission request");
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(&PermissionPrompt::on_response), this);
  g_signal_connect(dialog, "destroy", G_CALLBACK(&PermissionPrompt::on_destroy), this);
  dialog_ = dialog;
  remember_ = remember;
  answer_ = std::move(answer);
  gtk_window_present(GTK_WINDOW(dialog));
}

void PermissionPrompt::close() noexcept {
  GtkWidget* dialog = std::exchange(dialog_, nullptr);
  remember_ = nullptr;
  answer_ = nullptr;
  if (!dialog) return;
  g_signal_handlers_disconnect_by_data(dialog, this);
  gtk_widget_destroy(dialog);
}

void PermissionPrompt::finish(std::optional<PermissionAnswer> answer) noexcept {
  const Keep keep = remember_ && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(remember_))
                        ? Keep::Remembered
                        : Keep::ForThisRun;
  Answer heard = std::move(answer_);
  close();
  try {
    if (heard) heard(answer, keep);
  } catch (...) {
    // Nothing unwinds into GTK; the request was refused on the way.
  }
}

void PermissionPrompt::on_response(GtkDialog*, gint response, gpointer data) noexcept {
  auto* self = static_cast<PermissionPrompt*>(data);
  if (response == kAllow) {
    self->finish(PermissionAnswer::Allow);
  } else if (response == kDeny) {
    self->finish(PermissionAnswer::Deny);
  } else {
    self->finish(std::nullopt);
  }
}

void PermissionPrompt::on_destroy(GtkWidget*, gpointer data) noexcept {
  // Its window went first (GTK_DIALOG_DESTROY_WITH_PARENT).
  auto* self = static_cast<PermissionPrompt*>(data);
  self->dialog_ = nullptr;
  self->remember_ = nullptr;
  Answer heard = std::move(self->answer_);
  self->answer_ = nullptr;
  try {
    if (heard) heard(std::nullopt, Keep::ForThisRun);
  } catch (...) {
  }
}

}  // namespace tovra::shell::gtk
