#pragma once

// Reading the menu and tray groups' arguments: resource numbers, flags, positions, points.
// The errors are worded like every other argument error ("invalid args `KEY` for command
// `CMD`: ...").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/bridge/invoke.h"
#include "shell/groups/menu/menu_natives.h"

namespace tovra::shell {

// A resource number: a whole number from 1 to 2^32 - 1.
Result<std::uint32_t> rid_arg(const Invoke& call, std::string_view key);
// The same, or nothing when the key is absent or null.
Result<std::optional<std::uint32_t>> optional_rid_arg(const Invoke& call, std::string_view key);
// A list of resource numbers (absent: empty when optional is set).
Result<std::vector<std::uint32_t>> rid_list_arg(const Invoke& call, std::string_view key);
Result<std::optional<std::vector<std::uint32_t>>> optional_rid_list_arg(const Invoke& call,
                                                                        std::string_view key);
Result<bool> bool_arg(const Invoke& call, std::string_view key);
Result<std::optional<bool>> optional_bool_arg(const Invoke& call, std::string_view key);
// A position in a list: a whole number from 0.
Result<std::size_t> index_arg(const Invoke& call, std::string_view key);
// {"x": number, "y": number}, or nothing when absent or null.
Result<std::optional<menu::Point>> optional_point_arg(const Invoke& call, std::string_view key);
// A text of at most max_bytes bytes, or nothing when absent or null.
Result<std::optional<std::string>> optional_text_arg(const Invoke& call, std::string_view key,
                                                     std::size_t max_bytes);

}  // namespace tovra::shell
