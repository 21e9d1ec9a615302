#include "page_commands.h"

#include <string>
#include <utility>

#include "os/process.h"

namespace tovra::page_commands {

bool dispatch_page_command(shell::Invoke& call) {
  if (call.cmd == "get_csrf_state") {
    // The page's arguments are not read; the token comes from the shared state.
    auto state = call.state != nullptr ? call.state->get<sign_in::CsrfState>() : nullptr;
    if (state == nullptr) {
      call.responder.reject("the sign-in state is not registered with the shell");
    } else {
      call.responder.resolve(get_csrf_state(*state));
    }
    return true;
  }
  if (call.cmd == "open_in_browser") {
    auto url = shell::string_arg(call, "url");
    if (!url) {
      call.responder.reject(url.error().message);
      return true;
    }
    open_in_browser(*url);
    call.responder.resolve(nullptr);
    return true;
  }
  return false;
}

std::string get_csrf_state(const sign_in::CsrfState& state) { return state.snapshot(); }

void open_in_browser(std::string_view url) {
  if (url.starts_with("https://") || url.starts_with("http://")) {
    // A launch that fails is not the page's concern: it gets null either way.
    (void)open_and_wait(url);
  }
}

Status open_and_wait(std::string_view url) {
  auto launchers = os::url_launchers(url);
  if (!launchers) return Failure{launchers.error()};

  std::optional<Error> last_error;
  for (const os::LaunchCommand& command : *launchers) {
    auto status = os::run_and_wait(command);
    if (!status) {
      last_error = status.error();
      continue;
    }
    if (*status == 0) return {};
    return fail(command.program + " exited with status " + std::to_string(*status));
  }
  return Failure{last_error.value_or(Error{"no launcher command for this system"})};
}

}  // namespace tovra::page_commands
