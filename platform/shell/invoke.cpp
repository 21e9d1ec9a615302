#include "shell/invoke.h"

#include <string>
#include <utility>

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

// Names the JSON value found where a text was expected, e.g. "number 42" or "object".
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
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::binary:
      return "binary data";
    case Json::value_t::string:
    case Json::value_t::discarded:
      break;
  }
  return "value";
}

}  // namespace

Result<std::string> string_arg(const Invoke& call, std::string_view key) {
  std::string prefix = "invalid args `";
  prefix.append(key).append("` for command `").append(call.cmd).append("`: ");

  const Json* args = std::get_if<Json>(&call.body);
  if (args == nullptr) {
    return fail(prefix + "command " + call.cmd + " expected a value for key " + std::string(key) +
                " but the IPC call used a bytes payload");
  }
  const Json* value = nullptr;
  if (args->is_object()) {
    auto it = args->find(key);
    if (it != args->end()) value = &*it;
  }
  if (value == nullptr) {
    return fail(prefix + "command " + call.cmd + " missing required key " + std::string(key));
  }
  if (!value->is_string()) {
    return fail(prefix + "invalid type: " + describe(*value) + ", expected a string");
  }
  return value->get<std::string>();
}

}  // namespace tovra::shell
