#pragma once

// One thread that runs the jobs handed to it one after another, in the order they came. It
// starts with the first job, so a run that never needs it makes no thread. The destructor
// runs the jobs still waiting and joins the thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tovra {

class SerialWorker {
 public:
  SerialWorker() = default;
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;
  ~SerialWorker();

  // Queues job. Where no thread can be had, job runs here, before this returns.
  void run(std::function<void()> job);

 private:
  void loop() noexcept;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tovra
