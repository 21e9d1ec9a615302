#pragma once

// A thread with a chosen stack size, run to completion.

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace tovra {

// Runs task on a new thread named name, with a stack of stack_size bytes, and waits for it.
// Fails, with the operating system's text, only when the thread cannot be created.
Status run_on_thread(std::size_t stack_size, const char* name, std::function<void()> task);

}  // namespace tovra
