#include "base/work_queue.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

namespace tovra {

WorkQueue::~WorkQueue() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(tasks_);
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void WorkQueue::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        // No thread: the task runs below, outside the lock.
      }
    }
    if (thread_.joinable()) {
      tasks_.push_back(std::move(task));
      task = nullptr;
    }
  }
  if (task) {
    task();
    return;
  }
  wake_.notify_one();
}

bool WorkQueue::await(const std::future<void>& done) const {
  using namespace std::chrono_literals;
  while (done.wait_for(20ms) != std::future_status::ready) {
    if (stopping_) return false;
  }
  return true;
}

void WorkQueue::run() noexcept {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Nothing to tell and nobody to tell it to: the task's responder, destroyed with it,
      // has already rejected the call.
    }
  }
}

}  // namespace tovra
