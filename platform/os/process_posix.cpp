#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "os/error_text.h"
#include "os/process.h"

namespace tovra::os {

namespace {

// Owns a posix_spawn_file_actions_t.
class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

Failure start_error(const LaunchCommand& command, int code) {
  return fail("cannot start " + command.program + ": " + system_error_text(code));
}

}  // namespace

void Process::release() noexcept {
  // Not waited for: reaped now if it has ended (else it stays a child until the program
  // ends).
  if (handle_ > 0) waitpid(static_cast<pid_t>(handle_), nullptr, WNOHANG);
  handle_ = -1;
}

Result<int> Process::wait() {
  if (handle_ <= 0) return fail("no program to wait for");
  const auto pid = static_cast<pid_t>(std::exchange(handle_, -1));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail("waiting for " + program_ + ": " + system_error_text(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

Result<Process> start_process(const LaunchCommand& command) {
  FileActions actions;
  if (!actions.ok()) return start_error(command, ENOMEM);
  for (int fd : {0, 1, 2}) {
    const int mode = fd == 0 ? O_RDONLY : O_WRONLY;
    if (int rc = posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", mode, 0); rc) {
      return start_error(command, rc);
    }
  }

  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp searches PATH itself and runs no shell: every argument arrives as given.
  if (int rc =
          posix_spawnp(&pid, command.program.c_str(), actions.get(), nullptr, argv.data(), environ);
      rc != 0) {
    return start_error(command, rc);
  }
  Process process;
  process.handle_ = pid;
  process.program_ = command.program;
  return process;
}

Result<int> run_and_wait(const LaunchCommand& command) {
  auto process = start_process(command);
  if (!process) return Failure{process.error()};
  return process->wait();
}

Result<std::vector<LaunchCommand>> url_launchers(std::string_view url) {
  return std::vector<LaunchCommand>{LaunchCommand{"xdg-open", {std::string(url)}, std::nullopt}};
}

}  // namespace tovra::os
