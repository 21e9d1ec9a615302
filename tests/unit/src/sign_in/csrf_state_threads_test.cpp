// The state token under threads that use it at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "sign_in/csrf_state.h"

namespace tovra::sign_in {
namespace {

// Lets the callers go together. A mutex and condition variable rather than std::latch:
// MinGW's libstdc++ 12 waits on atomics through a proxy that can miss a wake-up, which
// hung this test now and then under Wine.
class StartGate {
 public:
  explicit StartGate(int callers) : waiting_(callers) {}
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) {
      open_.notify_all();
      return;
    }
    open_.wait(lock, [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  int waiting_;
};

// Two callers with the same state, released together, over and over: each time exactly one
// is accepted, and the token has moved on.
TEST(CsrfStateThreads, ASharedStateIsConsumedOnce) {
  CsrfState csrf(make_state_token());
  for (int round = 0; round < 200; ++round) {
    const std::string state = csrf.snapshot();
    std::atomic<int> accepted{0};
    StartGate start(2);
    auto caller = [&] {
      start.arrive_and_wait();
      if (csrf.consume(state)) ++accepted;
    };
    std::thread a(caller);
    std::thread b(caller);
    a.join();
    b.join();
    ASSERT_EQ(accepted.load(), 1) << "round " << round;
    ASSERT_NE(csrf.snapshot(), state);
  }
}

}  // namespace
}  // namespace tovra::sign_in
