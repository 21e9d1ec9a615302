#pragma once

// One page command call as the command bridge hands it to a command: the name exactly as
// the page sent it, the arguments, who called (as the engine reports it, never as the page
// claims), the shared state, and a responder that answers the call exactly once.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "shell/state.h"

namespace tovra::shell {

using Json = nlohmann::json;

// A JSON object, or raw bytes when the page sent a Uint8Array or ArrayBuffer as the body.
using InvokeBody = std::variant<Json, std::vector<std::uint8_t>>;

// The calling document, learned from the engine.
struct Caller {
  std::string url;            // the document's URL at the time it made the call
  std::string window_label;   // e.g. "main"
  std::string webview_label;  // e.g. "main"
};

// Answers one call. Move-only; the first answer wins and later ones are ignored. A responder
// destroyed without answering rejects the call, so a page's promise never hangs.
class Responder {
 public:
  // ok = true resolves the page's promise with value; false rejects it with value.
  using Reply = std::function<void(bool ok, Json value)>;

  Responder() = default;
  explicit Responder(Reply reply);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(Json value);
  void reject(std::string message);
  bool answered() const noexcept { return !reply_; }

 private:
  Reply reply_;
};

struct Invoke {
  std::string cmd;
  InvokeBody body;
  Caller caller;
  const StateRegistry* state = nullptr;
  Responder responder;
};

// Reads a required text argument by key for the command cmd, with the bridge's argument
// error texts: "invalid args `KEY` for command `CMD`: " and a detail naming what was wrong
// (missing key, a value of another JSON type, or a bytes payload).
Result<std::string> string_arg(const Invoke& call, std::string_view key);

// An optional text argument: absent or null gives nothing; a value of another type, or a
// bytes payload, is an argument error worded as above.
Result<std::optional<std::string>> optional_string_arg(const Invoke& call, std::string_view key);

// A required list of texts, with the same argument errors ("expected a sequence" for a value
// that is not a list, "expected a string" for an item that is not a text).
Result<std::vector<std::string>> string_list_arg(const Invoke& call, std::string_view key);

// The pieces of the argument errors above, for commands that read other kinds of values:
// the value under key (nothing when it is missing or the body is bytes), and the errors for
// a missing key, a bytes payload and a value of the wrong type.
const Json* find_arg(const Invoke& call, std::string_view key);
Failure missing_key_error(const Invoke& call, std::string_view key);
Failure bytes_payload_error(const Invoke& call, std::string_view key);
Failure type_error(const Invoke& call, std::string_view key, const Json& found,
                   std::string_view expected);

// A required whole number from 0 to max, with the same argument errors ("expected <what>").
Result<std::uint64_t> unsigned_arg(const Invoke& call, std::string_view key, std::uint64_t max,
                                   std::string_view what);

// A required number (any JSON number), with the same argument errors ("expected a number").
Result<double> number_arg(const Invoke& call, std::string_view key);

// A required list of bytes (numbers 0 to 255), with the same argument errors.
Result<std::vector<std::uint8_t>> byte_list_arg(const Invoke& call, std::string_view key);

// An optional value of any JSON type (null when absent); only a bytes payload is an error.
Result<Json> any_arg(const Invoke& call, std::string_view key);

}  // namespace tovra::shell
