#pragma once

// The operating system's own description of an error code, as UTF-8.

#include <string>

namespace tovra::os {

// POSIX: the text of strerror for an errno value. Windows: FormatMessageW for a Win32 or
// Winsock error code, converted to UTF-8, without the trailing line break.
std::string system_error_text(int code);

}  // namespace tovra::os
