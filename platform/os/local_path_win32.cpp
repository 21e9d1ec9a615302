#include "os/local_path.h"

namespace tovra::os {

Status check_local_path(std::string_view absolute_path, LocalUse use) {
  if (on_windows_drive(absolute_path)) return {};
  return fail(off_this_computer(absolute_path, use));
}

}  // namespace tovra::os
