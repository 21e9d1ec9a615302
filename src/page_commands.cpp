#include "page_commands.h"

#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "launches.h"
#include "os/process.h"

namespace tovra::page_commands {
namespace {

// One open_in_browser call on its way out.
struct BrowserJob {
  std::string url;
  shell::Responder responder;

  void run() {
    auto wait = [launcher = start_launcher(url), responder = std::move(responder)]() mutable {
      // A launch that fails is not the page's concern: it gets null either way.
      if (launcher) static_cast<void>(launcher->wait());
      responder.resolve(nullptr);
    };
    auto held = std::make_shared<decltype(wait)>(std::move(wait));
    try {
      std::thread([held] { (*held)(); }).detach();
    } catch (const std::exception&) {
      (*held)();  // no thread to be had: waiting here still answers the call
    }
  }
};

}  // namespace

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
    if (!opens_in_browser(*url)) {
      call.responder.resolve(nullptr);
      return true;
    }
    // The launcher starts on the launch worker, after the launches before it; it may stay
    // until the browser closes, so it is waited for on a thread of its own, and the answer,
    // given there, is carried over to the UI thread by the responder. One past the bound of
    // launches opens nothing, and the page gets its null all the same.
    auto job = std::make_shared<BrowserJob>(BrowserJob{std::move(*url), std::move(call.responder)});
    if (!launches::launch([job] { job->run(); })) job->responder.resolve(nullptr);
    return true;
  }
  return false;
}

std::string get_csrf_state(const sign_in::CsrfState& state) { return state.snapshot(); }

bool opens_in_browser(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

void open_in_browser(std::string_view url) {
  if (opens_in_browser(url)) {
    // A launch that fails is not the page's concern: it gets null either way.
    (void)open_and_wait(url);
  }
}

Result<os::Process> start_launcher(std::string_view url) {
  auto launchers = os::url_launchers(url);
  if (!launchers) return Failure{launchers.error()};
  std::optional<Error> last_error;
  for (const os::LaunchCommand& command : *launchers) {
    auto process = os::start_process(command);
    if (process) return process;
    last_error = process.error();
  }
  return Failure{last_error.value_or(Error{"no launcher command for this system"})};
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
