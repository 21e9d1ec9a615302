// What every platform's Process shares: ownership moves, and release() lets the handle go.
#include <utility>

#include "os/process.h"

namespace tovra::os {

Process::Process(Process&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), program_(std::move(other.program_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
    program_ = std::move(other.program_);
  }
  return *this;
}

Process::~Process() { release(); }

}  // namespace tovra::os
