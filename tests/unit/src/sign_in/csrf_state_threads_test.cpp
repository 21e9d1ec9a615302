// The state token under threads that use it at the same moment.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>

#include "sign_in/csrf_state.h"

namespace tovra::sign_in {
namespace {

// Two callers with the same state, released together, over and over: each time exactly one
// is accepted, and the token has moved on.
TEST(CsrfStateThreads, ASharedStateIsConsumedOnce) {
  CsrfState csrf(make_state_token());
  for (int round = 0; round < 200; ++round) {
    const std::string state = csrf.snapshot();
    std::atomic<int> accepted{0};
    std::latch start(2);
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
