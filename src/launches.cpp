#include "launches.h"

#include <mutex>
#include <utility>

#include "base/rate_bound.h"
#include "base/work_queue.h"

namespace tovra::launches {

std::string too_many_text(std::string_view url) {
  std::string text = "Too many addresses opened in a short time: ";
  text.append(url).append(" was not opened");
  return text;
}

bool launch(std::function<void()> job) {
  static std::mutex mutex;
  static RateBound bound(kLaunchesPerSecond, kLaunchBurst);
  // Never destroyed: at the program's end a launcher still running (a browser that stays in
  // the foreground) must not hold the exit up.
  static auto* const worker = new WorkQueue;  // NOLINT(cppcoreguidelines-owning-memory)
  {
    std::lock_guard lock(mutex);
    if (!bound.take(RateBound::Clock::now())) return false;
  }
  worker->post(std::move(job));
  return true;
}

}  // namespace tovra::launches
