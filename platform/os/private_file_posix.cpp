#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "os/error_text.h"
#include "os/fd_posix.h"
#include "os/private_file.h"

namespace tovra::os {
namespace {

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
