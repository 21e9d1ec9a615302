#pragma once

// One thread that runs tasks one after another, in the order they were posted: heavy work a
// page asks for (decoding its pictures, parsing a long message, launching a handler) happens
// here rather than on the UI thread, and its answers still go back in the order of the calls.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace tovra {

// Runs a task somewhere, now or later; the image group takes two of these (work_queue for
// off the UI thread, Runtime::post for back on it), tests take one that runs at once.
using TaskRunner = std::function<void(std::function<void()>)>;

class WorkQueue {
 public:
  WorkQueue() = default;
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;
  // Tasks not yet started are dropped (and with them what they hold); the one running
  // finishes first.
  ~WorkQueue();

  // Queues task; the thread starts with the first one. Were no thread to be had, the task
  // runs here rather than being lost. A task that throws ends only itself.
  void post(std::function<void()> task);

  // From a task: waits until done is ready, or until the queue is stopping (then false), so
  // that a task waiting on the UI thread never holds up the queue's end.
  bool await(const std::future<void>& done) const;

 private:
  void run() noexcept;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace tovra
