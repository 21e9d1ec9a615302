#pragma once

// Reading a whole file that a page names. Only a regular file is read: a FIFO, a device or a
// socket could make the reader wait forever or read without end, so they are refused after
// the file is opened (without waiting) and before any byte is read.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace tovra::os {

// The bytes of the regular file at path. Fails with "cannot read <path>: <reason>" when it
// cannot be opened or read, with "cannot read <path>: not a regular file" for anything else
// that the path names, and with "<path> is too large" past max_bytes.
Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path,
                                                    std::uint64_t max_bytes);

}  // namespace tovra::os
