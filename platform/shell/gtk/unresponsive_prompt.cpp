#include "shell/gtk/unresponsive_prompt.h"

#include <utility>

namespace tovra::shell::gtk {
namespace {

constexpr gint kWait = 1;
constexpr gint kReload = 2;

}  // namespace

void UnresponsivePrompt::show(GtkWindow* parent, const std::string& product_name, Answer answer) {
  if (dialog_) return;
  const std::string headline = product_name + " isn't responding";
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", headline.c_str());
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      "The page is busy or has stopped working. You can wait for it to respond, or reload "
      "it; anything not yet saved on the page may be lost.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Reload", kReload, "_Wait", kWait, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), kWait);
  // Named by its question, so that it is told apart from the window it sits over.
  gtk_window_set_title(GTK_WINDOW(dialog), headline.c_str());
  // Modal to its window only: the page cannot take input anyway, other windows can.
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(&UnresponsivePrompt::on_response), this);
  dialog_ = dialog;
  answer_ = std::move(answer);
  gtk_widget_show(dialog);
}

void UnresponsivePrompt::close() noexcept {
  GtkWidget* dialog = std::exchange(dialog_, nullptr);
  answer_ = nullptr;
  if (!dialog) return;
  g_signal_handlers_disconnect_by_data(dialog, this);
  gtk_widget_destroy(dialog);
}

void UnresponsivePrompt::on_response(GtkDialog*, gint response, gpointer data) noexcept {
  auto* self = static_cast<UnresponsivePrompt*>(data);
  Answer answer = std::move(self->answer_);
  self->close();
  try {
    if (answer) answer(response == kReload ? Choice::Reload : Choice::Wait);
  } catch (...) {
    // Nothing unwinds into GTK; the page stays as it is.
  }
}

}  // namespace tovra::shell::gtk
