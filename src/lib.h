#pragma once

namespace tovra {

// Starts Tovra Desktop and runs it until its window closes. A fatal error on the way writes
// its message to standard error and ends the process with status 101.
void run();

}  // namespace tovra
