#include <pthread.h>

#include <string>
#include <system_error>

#include "context_thread.h"

namespace tovra {
namespace {

struct Job {
  const char* name;
  std::function<void()> task;
};

void* thread_main(void* arg) noexcept {
  auto* job = static_cast<Job*>(arg);
  pthread_setname_np(pthread_self(), job->name);
  job->task();
  return nullptr;
}

std::string os_text(int code) { return std::system_category().message(code); }

}  // namespace

Status run_on_thread(std::size_t stack_size, const char* name, std::function<void()> task) {
  Job job{name, std::move(task)};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return fail(os_text(rc));
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail(os_text(rc));
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace tovra
