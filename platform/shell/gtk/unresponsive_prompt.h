#pragma once

// The question a browser asks about a page that stopped answering: "<product> isn't
// responding", Wait or Reload. It sits over its window without holding up the rest of the
// program, and goes away by itself when the page answers again (close()).

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace tovra::shell::gtk {

class UnresponsivePrompt {
 public:
  enum class Choice { Wait, Reload };
  using Answer = std::function<void(Choice)>;

  UnresponsivePrompt() = default;
  UnresponsivePrompt(const UnresponsivePrompt&) = delete;
  UnresponsivePrompt& operator=(const UnresponsivePrompt&) = delete;
  ~UnresponsivePrompt() { close(); }

  // Asks over parent, unless the prompt shows already. answer hears the user's choice once;
  // closing the prompt's window is Wait.
  void show(GtkWindow* parent, const std::string& product_name, Answer answer);
  // Takes the prompt away unanswered.
  void close() noexcept;
  bool showing() const noexcept { return dialog_ != nullptr; }

 private:
  static void on_response(GtkDialog* dialog, gint response, gpointer data) noexcept;

  GtkWidget* dialog_ = nullptr;
  Answer answer_;
};

}  // namespace tovra::shell::gtk
