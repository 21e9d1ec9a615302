#pragma once

// The question put to the user when the web app first asks for a powerful feature:
// "<product> wants to use your microphone", Allow or Don't allow. It sits over its window
// without holding up the rest of the program (no nested main loop), one at a time.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/navigation/permission_policy.h"

namespace tovra::shell::gtk {

class PermissionPrompt {
 public:
  // The user's answer; nothing when the prompt went away unanswered (closed, or its window
  // gone).
  using Answer = std::function<void(std::optional<PermissionAnswer>)>;

  PermissionPrompt() = default;
  PermissionPrompt(const PermissionPrompt&) = delete;
  PermissionPrompt& operator=(const PermissionPrompt&) = delete;
  ~PermissionPrompt() { close(); }

  // Asks question over parent; the prompt must not be showing. detail names who asks.
  void show(GtkWindow* parent, const std::string& question, const std::string& detail,
            Answer answer);
  // Takes the prompt away; answer hears nothing.
  void close() noexcept;
  bool showing() const noexcept { return dialog_ != nullptr; }

 private:
  static void on_response(GtkDialog* dialog, gint response, gpointer data) noexcept;
  static void on_destroy(GtkWidget* dialog, gpointer data) noexcept;
  void finish(std::optional<PermissionAnswer> answer) noexcept;

  GtkWidget* dialog_ = nullptr;
  Answer answer_;
};

}  // namespace tovra::shell::gtk
