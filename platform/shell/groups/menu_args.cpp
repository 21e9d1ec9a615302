/*
 * Turns one argument of a call's JSON body into a checked C++ value, or into a Failure naming the
 * key and the command. Apart from the text reader, which adds a length limit to
 * optional_string_arg, the public readers refuse a bytes body first, then look the key up, then
 * test type and range before converting. A required reader answers an absent key with the
 * missing-key error and treats null as a wrong type. An optional reader takes both as success with
 * an empty optional, so its callers test two levels: the Result, then the optional inside.
 */
#include "shell/groups/menu_args.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>

namespace tovra::shell {
namespace {

bool is_bytes(const Invoke& call) {
  return std::holds_alternative<std::vector<std::uint8_t>>(call.body);
}

// A whole number of JSON (integer or an integral float) within [low, high].
std::optional<std::uint64_t> whole(const Json& value, std::uint64_t low, std::uint64_t high) {
  // The unsigned test comes first because is_number_integer is also true for unsigned numbers, and
  // reading a value above the int64 range as signed would garble it.
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n >= low && n <= high) return n;
  } else if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    // The sign is tested before the casts: -1 cast to uint64 is 2^64 - 1, which would pass a range
    // reaching that high.
    if (n >= 0 && static_cast<std::uint64_t>(n) >= low && static_cast<std::uint64_t>(n) <= high) {
      return static_cast<std::uint64_t>(n);
    }
  }
  return std::nullopt;
}

// The range message in optional_point_arg spells this limit out, so the two must change together.
constexpr double kMaxPointOffset = 1'000'000;
// This upper bound is what keeps the narrowing cast in rid_value lossless: 4294967295 passes,
// 4294967296 is a type error.
constexpr std::uint64_t kMaxRid = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kRidExpected = "a resource id (a whole number from 1)";

Result<std::uint32_t> rid_value(const Invoke& call, std::string_view key, const Json& value) {
  auto n = whole(value, 1, kMaxRid);
  if (!n) return type_error(call, key, value, kRidExpected);
  return static_cast<std::uint32_t>(*n);
}

Result<std::vector<std::uint32_t>> rid_list_value(const Invoke& call, std::string_view key,
                                                  const Json& value) {
  if (!value.is_array()) return type_error(call, key, value, "a sequence of resource ids");
  std::vector<std::uint32_t> out;
  out.reserve(value.size());
  // One bad item fails the whole list, and the error is given that item, not the array. Order and
  // duplicates are kept, and an empty array gives an empty list.
  for (const Json& item : value) {
    auto rid = rid_value(call, key, item);
    if (!rid) return Failure{rid.error()};
    out.push_back(*rid);
  }
  return out;
}

}  // namespace

Result<std::uint32_t> rid_arg(const Invoke& call, std::string_view key) {
  if (is_bytes(call)) return bytes_payload_error(call, key);
  const Json* value = find_arg(call, key);
  if (value == nullptr) return missing_key_error(call, key);
  return rid_value(call, key, *value);
}

Result<std::optional<std::uint32_t>> optional_rid_arg(const Invoke& call, std::string_view key) {
  if (is_bytes(call)) return bytes_payload_error(call, key);
  const Json* value = find_arg(call, key);
  // The pointer test must stay first, since an absent key leaves nothing to call is_null on.
  if (value == nullptr || value->is_null()) return std::optional<std::uint32_t>();
  auto rid = rid_value(call, key, *value);
  if (!rid) return Failure{rid.error()};
  return std::optional<std::uint32_t>(*rid);
}

Result<std::vector<std::uint32_t>> rid_list_arg(const Invoke& call, std::string_view key) {
  if (is_bytes(call)) return bytes_payload_error(call, key);
  const Json* value = find_arg(call, key);
  if (value == nullptr) return missing_key_error(call, key);
  return rid_list_value(call, key, *value);
}

Result<std::optional<std::vector<std::uint32_t>>> optional_rid_list_arg(const Invoke& call,
                                                                        std::string_view key) {
  if (is_bytes(call)) return bytes_payload_error(call, key);
  const Json* value = find_arg(call, key);
  if (value == nullptr || value->is_null()) return std::optional<std::vector<std::uint32_t>>();
  auto list = rid_list_value(call, key, *value);
  if (!list) return Failure{list.error()};
  return std::optional<std::vector<std::uint32_t>>(std::move(*list));
}

Result<bool> bool_arg(const Invoke& call, std::string_view key) {
  if (is_bytes(call)) return bytes_payload_error(call, key);
  const Json* value = find_arg(call, key);
  if (value == nullptr) return missing_key_error(call, key);
  if (!value->is_boolean()) return type_error(call, key, *value, "a boolean");
  return value->get<bool>();
}

Result<std::optional<bool>> optional_bool_arg(const Invoke& call, std::string_view key) {
  if (is_bytes(call)) return bytes_payload_error(call, key);
  const Json* value = find_arg(call, key);
  if (value == nullptr || value->is_null()) return std::optional<bool>();
  if (!value->is_boolean()) return type_error(call, key, *value, "a boolean");
  return std::optional<bool>(value->get<bool>());
}

Result<std::size_t> index_arg(const Invoke& call, std::string_view key) {
  if (is_bytes(call)) return bytes_payload_error(call, key);
  const Json* value = find_arg(call, key);
  if (value == nullptr) return missing_key_error(call, key);
  // Only the number's own range is checked here; how it compares with the length of a menu is
  // settled by the store.
  auto n = whole(*value, 0, std::numeric_limits<std::uint32_t>::max());
  if (!n) return type_error(call, key, *value, "a position (a whole number from 0)");
  return static_cast<std::size_t>(*n);
}

Result<std::optional<menu::Point>> optional_point_arg(const Invoke& call, std::string_view key) {
  if (is_bytes(call)) return bytes_payload_error(call, key);
  const Json* value = find_arg(call, key);
  if (value == nullptr || value->is_null()) return std::optional<menu::Point>();
  constexpr std::string_view kExpected = "a point {x: number, y: number}";
  if (!value->is_object()) return type_error(call, key, *value, kExpected);
  auto x = value->find("x");
  auto y = value->find("y");
  // Both members must be there and be numbers, integers or floats alike; further members of the
  // object are ignored.
  if (x == value->end() || y == value->end() || !x->is_number() || !y->is_number()) {
    return type_error(call, key, *value, kExpected);
  }
  // The backends turn the point into whole screen pixels; far past any screen it would not
  // fit an int.
  const double at_x = x->get<double>();
  const double at_y = y->get<double>();
  const auto on_a_screen = [](double v) {
    return std::isfinite(v) && v >= -kMaxPointOffset && v <= kMaxPointOffset;
  };
  // The type was right and only the range is wrong, hence a message of its own. Both ends are
  // included: 1000000 passes, 1000000.5 does not.
  if (!on_a_screen(at_x) || !on_a_screen(at_y)) {
    return fail("invalid args `" + std::string(key) + "` for command `" + call.cmd +
                "`: x and y must be numbers from -1000000 to 1000000");
  }
  return std::optional<menu::Point>(menu::Point{at_x, at_y});
}

Result<std::optional<std::string>> optional_text_arg(const Invoke& call, std::string_view key,
                                                     std::size_t max_bytes) {
  auto text = optional_string_arg(call, key);
  if (!text) return text;
  // The limit counts bytes, not characters: in UTF-8 a euro sign uses up three. An absent text
  // skips the test, and an empty one passes as a present value.
  if (*text && (*text)->size() > max_bytes) {
    return fail("invalid args `" + std::string(key) + "` for command `" + call.cmd +
                "`: the text is longer than " + std::to_string(max_bytes) + " bytes");
  }
  return text;
}

}  // namespace tovra::shell
