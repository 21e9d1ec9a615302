#pragma once

// One running instance per user session. A second start cannot bind the sign-in listener's
// port, so its window could never finish a sign-in: it asks the running instance to bring
// its window to the front and ends instead. The claim belongs to the process, so a crashed
// instance never blocks the next start.

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tovra::shell {

// The application's identifier in the form a desktop bus name takes: elements of ASCII
// letters, digits, "_" and "-", none empty or starting with a digit. Other characters
// become "_", and an element that starts with a digit gets a "_" before it
// ("1.0.0.127.desktop" gives "_1._0._0._127.desktop"). Fails when nothing usable is left.
Result<std::string> application_id(std::string_view identifier);

// Holds this process's claim for as long as it lives.
class InstanceClaim {
 public:
  InstanceClaim() = default;
  InstanceClaim(const InstanceClaim&) = delete;
  InstanceClaim& operator=(const InstanceClaim&) = delete;
  virtual ~InstanceClaim() = default;
};

enum class InstanceRole { First, Second };

struct Instance {
  InstanceRole role = InstanceRole::First;
  // Set for the first instance: while it lives, a later start brings this process's windows
  // to the front (from the event loop).
  std::unique_ptr<InstanceClaim> claim;
};

// Claims the one instance of the application with this identifier. Call it on the UI thread
// once the toolkit is up and before any window exists. When the desktop offers no way to
// find another instance (no session bus), the answer is First, with no claim.
Instance claim_instance(std::string_view identifier);

}  // namespace tovra::shell
