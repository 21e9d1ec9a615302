#include "base/serial_worker.h"

#include <system_error>
#include <utility>

namespace tovra {

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::run(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread(&SerialWorker::loop, this);
      } catch (const std::system_error&) {
        // No thread to be had: the job still runs, on the caller's.
      }
    }
    if (thread_.joinable()) {
      jobs_.push_back(std::move(job));
      job = nullptr;
    }
  }
  if (job) {
    job();
    return;
  }
  wake_.notify_one();
}

void SerialWorker::loop() noexcept {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, with nothing left
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A job's failure is its own to report; the worker goes on with the next.
    }
    lock.lock();
  }
}

}  // namespace tovra
