#pragma once

// Forgetting the user's answers to pages' permission requests, from outside a running
// window (the program's --reset-permissions).

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tovra::shell {

// Empties the permission store in the application's data folder (the folder of the web
// profile, named by identifier). The next request of every kind asks again. Returns what was
// forgotten, one line per site: "https://host: microphone allowed, notifications refused";
// empty when nothing was remembered.
Result<std::vector<std::string>> forget_permission_answers(std::string_view identifier);

}  // namespace tovra::shell
