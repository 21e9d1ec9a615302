#include "shell/bridge/invoke.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tovra::shell {

Responder::Responder(Reply reply) : reply_(std::move(reply)) {}

Responder::Responder(Responder&& other) noexcept : reply_(std::exchange(other.reply_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    // The call this responder still holds must not be lost silently.
    if (reply_) reject("the call was replaced before it was answered");
    reply_ = std::exchange(other.reply_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (reply_) reject("the command ended without answering");
}

void Responder::resolve(Json value) {
  if (!reply_) return;
  auto reply = std::exchange(reply_, nullptr);
  reply(true, std::move(value));
}

void Responder::reject(std::string message) {
  if (!reply_) return;
  auto reply = std::exchange(reply_, nullptr);
  reply(false, Json(std::move(message)));
}

namespace {

// Names the JSON value found where another type was expected, e.g. "number 42" or "object".
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean " + value.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number " + value.dump();
    case Json::value_t::string:
      return "string " + value.dump();
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::discarded:
      break;
  }
  return "value";
}

std::string arg_error_prefix(const Invoke& call, std::string_view key) {
  std::string prefix = "invalid args `";
  prefix.append(key).append("` for command `").append(call.cmd).append("`: ");
  return prefix;
}

}  // namespace

Failure bytes_payload_error(const Invoke& call, std::string_view key) {
  return fail(arg_error_prefix(call, key) + "command " + call.cmd + " expected a value for key " +
              std::string(key) + " but the IPC call used a bytes payload");
}

Failure missing_key_error(const Invoke& call, std::string_view key) {
  return fail(arg_error_prefix(call, key) + "command " + call.cmd + " missing required key " +
              std::string(key));
}

Failure type_error(const Invoke& call, std::string_view key, const Json& found,
                   std::string_view expected) {
  return fail(arg_error_prefix(call, key) + "invalid type: " + describe(found) + ", expected " +
              std::string(expected));
}

// The value under key, or null when the body is bytes, not an object, or lacks the key.
const Json* find_arg(const Invoke& call, std::string_view key) {
  const Json* args = std::get_if<Json>(&call.body);
  if (args == nullptr || !args->is_object()) return nullptr;
  auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

Result<std::string> string_arg(const Invoke& call, std::string_view key) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.body)) {
    return bytes_payload_error(call, key);
  }
  const Json* value = find_arg(call, key);
  if (value == nullptr) return missing_key_error(call, key);
  if (!value->is_string()) return type_error(call, key, *value, "a string");
  return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string_arg(const Invoke& call, std::string_view key) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.body)) {
    return bytes_payload_error(call, key);
  }
  const Json* value = find_arg(call, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return type_error(call, key, *value, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::vector<std::string>> string_list_arg(const Invoke& call, std::string_view key) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.body)) {
    return bytes_payload_error(call, key);
  }
  const Json* value = find_arg(call, key);
  if (value == nullptr) return missing_key_error(call, key);
  if (!value->is_array()) return type_error(call, key, *value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const Json& item : *value) {
    if (!item.is_string()) return type_error(call, key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<std::uint64_t> unsigned_arg(const Invoke& call, std::string_view key, std::uint64_t max,
                                   std::string_view what) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.body)) {
    return bytes_payload_error(call, key);
  }
  const Json* value = find_arg(call, key);
  if (value == nullptr) return missing_key_error(call, key);
  if (!value->is_number_unsigned() &&
      !(value->is_number_integer() && value->get<std::int64_t>() >= 0)) {
    return type_error(call, key, *value, what);
  }
  const auto number = value->get<std::uint64_t>();
  if (number > max) return type_error(call, key, *value, what);
  return number;
}

Result<double> number_arg(const Invoke& call, std::string_view key) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.body)) {
    return bytes_payload_error(call, key);
  }
  const Json* value = find_arg(call, key);
  if (value == nullptr) return missing_key_error(call, key);
  if (!value->is_number()) return type_error(call, key, *value, "a number");
  return value->get<double>();
}

Result<std::vector<std::uint8_t>> byte_list_arg(const Invoke& call, std::string_view key) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.body)) {
    return bytes_payload_error(call, key);
  }
  const Json* value = find_arg(call, key);
  if (value == nullptr) return missing_key_error(call, key);
  if (!value->is_array()) return type_error(call, key, *value, "a sequence");
  std::vector<std::uint8_t> out;
  out.reserve(value->size());
  for (const Json& item : *value) {
    const bool whole = item.is_number_unsigned() || item.is_number_integer();
    if (!whole || item.get<std::int64_t>() < 0 || item.get<std::int64_t>() > 255) {
      return type_error(call, key, item, "u8");
    }
    out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
  }
  return out;
}

Result<Json> any_arg(const Invoke& call, std::string_view key) {
  if (std::holds_alternative<std::vector<std::uint8_t>>(call.body)) {
    return bytes_payload_error(call, key);
  }
  const Json* value = find_arg(call, key);
  return value == nullptr ? Json() : *value;
}

}  // namespace tovra::shell
