#include "shell/gtk/permission_prompt.h"

#include <utility>

namespace tovra::shell::gtk {
namespace {

constexpr gint kAllow = 1;
constexpr gint kDeny = 2;

}  // namespace

void PermissionPrompt::show(GtkWindow* parent, const std::string& question,
                            const std::string& detail, Answer answer) {
  close();
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Don't allow", kDeny, "_Allow", kAllow, nullptr);
  // Enter alone never grants anything.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kDeny);
  // Named by its question, so that it is told apart from the window it sits over.
  gtk_window_set_title(GTK_WINDOW(dialog), question.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(&PermissionPrompt::on_response), this);
  g_signal_connect(dialog, "destroy", G_CALLBACK(&PermissionPrompt::on_destroy), this);
  dialog_ = dialog;
  answer_ = std::move(answer);
  gtk_window_present(GTK_WINDOW(dialog));
}

void PermissionPrompt::close() noexcept {
  GtkWidget* dialog = std::exchange(dialog_, nullptr);
  answer_ = nullptr;
  if (!dialog) return;
  g_signal_handlers_disconnect_by_data(dialog, this);
  gtk_widget_destroy(dialog);
}

void PermissionPrompt::finish(std::optional<PermissionAnswer> answer) noexcept {
  Answer heard = std::move(answer_);
  close();
  try {
    if (heard) heard(answer);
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
  Answer heard = std::move(self->answer_);
  self->answer_ = nullptr;
  try {
    if (heard) heard(std::nullopt);
  } catch (...) {
  }
}

}  // namespace tovra::shell::gtk
