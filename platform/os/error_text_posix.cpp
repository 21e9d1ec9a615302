#include <cstring>
#include <string>

#include "os/error_text.h"

namespace tovra::os {

std::string system_error_text(int code) {
  // strerror_r has two incompatible signatures; strerror is enough here, and glibc keeps
  // its texts thread-safe for known codes.
  return std::string(std::strerror(code)) +  // NOLINT(concurrency-mt-unsafe): see above
         " (os error " + std::to_string(code) + ")";
}

}  // namespace tovra::os
