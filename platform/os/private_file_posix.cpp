#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "os/error_text.h"
#include "os/private_file.h"

namespace tovra::os {
namespace {

class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const noexcept { return fd_; }
  // Closes now, for the close's own error (a write the file system could not keep).
  int close() noexcept { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

std::string cannot_write(const std::filesystem::path& path, int code) {
  return "cannot write " + path.string() + ": " + system_error_text(code);
}

}  // namespace

Status write_private_file(const std::filesystem::path& path, std::string_view text) {
  // unlink removes a link itself, never what it points to.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(cannot_write(path, errno));
  // O_EXCL with O_CREAT fails on any entry at the name, a link included, so a link planted
  // after the unlink makes the write fail rather than follow it.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail(cannot_write(path, errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = ::write(fd.get(), text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return fail(cannot_write(path, errno));
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(fd.get()) != 0 || fd.close() != 0) return fail(cannot_write(path, errno));
  return {};
}

}  // namespace tovra::os
