#include <sys/random.h>

#include <cerrno>

#include "os/error_text.h"
#include "os/random.h"

namespace tovra::os {

Status fill_random(std::span<std::byte> out) noexcept {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // getrandom may return fewer bytes than asked for large requests, or be interrupted.
    const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace tovra::os
