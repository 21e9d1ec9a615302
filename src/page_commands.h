#pragma once

// The program's own page commands, get_csrf_state and open_in_browser, and the dispatcher
// the command bridge hands every call that is not a group command.

#include <string>
#include <string_view>

#include "base/result.h"
#include "os/process.h"
#include "shell/bridge/invoke.h"
#include "sign_in/csrf_state.h"

namespace tovra::page_commands {

// Runs the command named exactly call.cmd ("get_csrf_state" or "open_in_browser") and
// returns true; returns false without answering for any other name. open_in_browser answers
// from a thread of its own once the launcher has exited; everything else answers before
// returning.
bool dispatch_page_command(shell::Invoke& call);

// The current sign-in state token.
std::string get_csrf_state(const sign_in::CsrfState& state);

// Whether open_in_browser opens url: it begins with "https://" or "http://".
bool opens_in_browser(std::string_view url);

// Opens url in the system's default browser when it begins with "https://" or "http://"
// (exactly, case-sensitive, as received), waiting for the launch; anything else is left
// alone. Whether the launch worked is not reported.
void open_in_browser(std::string_view url);

// Starts the first of the launcher commands for url that starts (tried in order); the last
// start error when none does.
Result<os::Process> start_launcher(std::string_view url);

// Opens url with the system's default handler through the launcher commands, tried in order
// until one starts; waits for it and reports success for exit status 0. When none starts,
// the error is the last start error.
Status open_and_wait(std::string_view url);

}  // namespace tovra::page_commands
