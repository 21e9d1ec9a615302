#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

Result<int> run_and_wait(const LaunchCommand& command) {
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

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return fail("waiting for " + command.program + ": " + system_error_text(errno));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

Result<std::vector<LaunchCommand>> url_launchers(std::string_view url) {
  return std::vector<LaunchCommand>{LaunchCommand{"xdg-open", {std::string(url)}, std::nullopt}};
}

}  // namespace tovra::os
