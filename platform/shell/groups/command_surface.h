#pragma once

// The one table of the command surface: every command the shell's groups and the external
// opener serve, by group. Each group registers through add_served_group, which holds its
// commands against this table, and a test holds the table against the access policy.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/bridge/bridge.h"

namespace tovra::shell {

struct ServedGroup {
  std::string_view group;
  std::vector<std::string_view> commands;
};

// In group order; within a group in the order of the page API's documentation.
const std::vector<ServedGroup>& served_commands();

// The served keys, "plugin:<group>|<command>".
std::vector<std::string> served_keys();

using CommandFn = std::function<void(Invoke& call)>;

// Registers group with one function per command. Refused when the names differ from the
// table's commands of that group, or the bridge has the group already.
Status add_served_group(CommandBridge& bridge, std::string_view group,
                        std::map<std::string, CommandFn, std::less<>> commands);

}  // namespace tovra::shell
