#pragma once

// Names of the user messages between the window and its web process module.

namespace tovra::shell::gtk {

// Window to page: the program is about to load this address (a string) itself.
inline constexpr const char* kProgramLoadMessage = "tovra-program-load";

}  // namespace tovra::shell::gtk
