#include "launches.h"

#include <utility>

#include "base/serial_worker.h"

namespace tovra::launches {

bool LaunchGate::admit(TimePoint now) {
  std::lock_guard lock(mutex_);
  if (spent_until_ < now) spent_until_ = now;
  if (spent_until_ - now > bound_.interval * (bound_.burst - 1)) return false;
  spent_until_ += bound_.interval;
  return true;
}

std::string too_many_text(std::string_view url) {
  std::string text = "Too many addresses opened in a short time: ";
  text.append(url).append(" was not opened");
  return text;
}

bool launch(std::function<void()> job) {
  static LaunchGate gate(kLaunchBound);
  // Never destroyed: at the program's end a launcher still running (a browser that stays in
  // the foreground) must not hold the exit up.
  static auto* const worker = new SerialWorker;  // NOLINT(cppcoreguidelines-owning-memory)
  if (!gate.admit(std::chrono::steady_clock::now())) return false;
  worker->run(std::move(job));
  return true;
}

}  // namespace tovra::launches
