#pragma once

namespace tovra {

// Starts Tovra Desktop and runs it until its window closes. A fatal error on the way writes
// its message to standard error and ends the process with status 101.
void run();

// Forgets the answers the user gave to the web app's permission requests (the program's one
// option, --reset-permissions). Returns the process's exit status: 0 when done, 1 with a
// line on standard error when the answers could not be forgotten.
int reset_permissions();

}  // namespace tovra
