#include "os/local_path.h"

namespace tovra::os {

// One root, no network names: every path is of this computer (a mounted share included, which
// the user chose to mount).
Status check_local_path(std::string_view /*absolute_path*/, LocalUse /*use*/) { return {}; }

}  // namespace tovra::os
