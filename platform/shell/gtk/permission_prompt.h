#pragma once

// The question put to the user when the web app first asks for a powerful feature:
// "<product> wants to use your microphone", a line on why, Allow or Don't allow, and a
// "Remember this decision" box, unticked, with a line on how to change a remembered answer.
// Enter alone answers Don't allow. It sits over its window without holding up the rest of the
// program (no nested main loop), one at a time.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/navigation/permission_policy.h"

namespace tovra::shell::gtk {

class PermissionPrompt {
 public:
  // Whether the user ticked "Remember this decision".
  enum class Keep { ForThisRun, Remembered };
  // The user's answer; nothing when the prompt went away unanswered (closed, or its window
  // gone).
  using Answer = std::function<void(std::optional<PermissionAnswer>, Keep)>;

  struct Question {
    std::string headline;     // what is asked
    std::string reason;       // what the web app can do then
    std::string change_hint;  // how to change a remembered answer
  };

  PermissionPrompt() = default;
  PermissionPrompt(const PermissionPrompt&) = delete;
  PermissionPrompt& operator=(const PermissionPrompt&) = delete;
  ~PermissionPrompt() { close(); }

  // Asks question over parent.
  void show(GtkWindow* parent, const Question& question, Answer answer);
  // Takes the prompt away; answer hears nothing.
  void close() noexcept;
  bool showing() const noexcept { return dialog_ != nullptr; }

 private:
  static void on_response(GtkDialog* dialog, gint response, gpointer data) noexcept;
  static void on_destroy(GtkWidget* dialog, gpointer data) noexcept;
  void finish(std::optional<PermissionAnswer> answer) noexcept;

  GtkWidget* dialog_ = nullptr;
  GtkWidget* remember_ = nullptr;  // the dialog's
  Answer answer_;
};

}  // namespace tovra::shell::gtk
