#pragma once

// One running instance per user session. A second start cannot bind the sign-in listener's
// port, so its window could never finish a sign-in: it asks the running instance to bring
// its window to the front and ends instead. The claim belongs to the process, so a crashed
// instance never blocks the next start.

#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::shell {

// The application's identifier in the form a desktop bus name takes: elements of ASCII
// letters, digits, "_" and "-", none empty or starting with a digit. Other characters
// become "_", and an element that starts with a digit gets a "_" before it
// ("1.0.0.127.desktop" gives "_1._0._0._127.desktop"). Fails when nothing usable is left.
Result<std::string> application_id(std::string_view identifier);

enum class InstanceRole {
  // This process runs the application; while it runs, a later start brings its windows to
  // the front (from the event loop).
  First,
  // Another instance was running and has been asked to show itself: this process ends.
  Second,
};

// Claims the one instance of the application with this identifier for the life of the
// process. Call it once, on the UI thread, once the toolkit is up and before any window
// exists. When the desktop offers no way to find another instance (no session bus), the
// answer is First.
InstanceRole claim_instance(std::string_view identifier);

}  // namespace tovra::shell
