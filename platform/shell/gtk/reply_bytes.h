#pragma once

// The bytes of a bridge reply, handed from the window to its web process as a sealed memory
// file beside the reply message: the page maps them as they are, with no copy through the
// message itself.

#include <cstdint>
#include <span>

#include "base/result.h"
#include "os/fd_posix.h"

namespace tovra::shell::gtk {

// A memory file holding bytes, sealed against any change of size or content, so that the
// web process may map all of what it reads as the file's size.
Result<os::Fd> sealed_memory_file(std::span<const std::uint8_t> bytes);

}  // namespace tovra::shell::gtk
