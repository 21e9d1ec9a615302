#include "shell/gtk/reply_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <string>

#include "os/error_text.h"

namespace tovra::shell::gtk {

Result<os::Fd> sealed_memory_file(std::span<const std::uint8_t> bytes) {
  os::Fd file(::memfd_create("tovra-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (file.get() < 0)
    return fail("cannot hand the bytes to the page: " + os::system_error_text(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot hand the bytes to the page: " + os::system_error_text(errno));
    written += static_cast<std::size_t>(n);
  }
  if (::fcntl(file.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) <
      0) {
    return fail("cannot hand the bytes to the page: " + os::system_error_text(errno));
  }
  return file;
}

}  // namespace tovra::shell::gtk
