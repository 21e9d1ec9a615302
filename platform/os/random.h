#pragma once

// Bytes from the operating system's cryptographically secure random generator.

#include <cstddef>
#include <span>

#include "base/result.h"

namespace tovra::os {

// Fills out completely, or reports why it could not. Linux: getrandom. Windows: ProcessPrng,
// or BCryptGenRandom with the system-preferred generator where ProcessPrng is missing.
Status fill_random(std::span<std::byte> out) noexcept;

}  // namespace tovra::os
