#pragma once

// The key a group's command goes by, in the bridge, the access policy and the page API:
// "plugin:<group>|<command>". The program's own commands are bare names.

#include <string>
#include <string_view>

namespace tovra::shell {

inline constexpr std::string_view kGroupPrefix = "plugin:";

inline std::string group_command_key(std::string_view group, std::string_view command) {
  std::string key(kGroupPrefix);
  key.append(group).append("|").append(command);
  return key;
}

}  // namespace tovra::shell
