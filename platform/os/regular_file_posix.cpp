#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/error_text.h"
#include "os/fd_posix.h"
#include "os/regular_file.h"

namespace tovra::os {
namespace {

std::string cannot_read(const std::string& path, int code) {
  return "cannot read " + path + ": " + system_error_text(code);
}

}  // namespace

Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path,
                                                    std::uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It changes
  // nothing for a regular file.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return fail(cannot_read(path, errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(cannot_read(path, errno));
  if (!S_ISREG(info.st_mode)) return fail("cannot read " + path + ": not a regular file");
  if (info.st_size < 0) return fail("cannot read " + path);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > max_bytes) return fail(path + " is too large");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(cannot_read(path, errno));
    if (got == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace tovra::os
