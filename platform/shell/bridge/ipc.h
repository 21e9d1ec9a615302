#pragma once

// The messages between the page end of the command bridge and its native side, in a form
// every backend shares. Each call arrives as the sending document's URL, as the engine
// reports it where no page script can interpose, and the page's JSON text as the page wrote
// it:
//   {"cmd": string, "id": number, "args": any}      or
//   {"cmd": string, "id": number, "bytes": "<base64>"}
// Other keys in the page's text (a "url" among them) are ignored. Values may nest at most
// kIpcMaxDepth containers deep, the message object itself counted.
// Each call is answered with {"id": number, "ok": bool, "value": any}.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/bridge/invoke.h"

namespace tovra::shell {

// NOLINTNEXTLINE(bugprone-exception-escape): the implicit moves of json and variant do not throw
struct IpcCall {
  std::string cmd;
  Json id;  // a JSON number, echoed in the reply
  InvokeBody body;
  std::string url;
};

// Deeper messages are refused while parsing: the parser keeps nothing below this depth, so
// no later copy, comparison or dump of the arguments recurses further than this.
inline constexpr int kIpcMaxDepth = 128;

// A message that cannot be run, with its text worded for the page. id is the call's id when
// the message named one (the reply then fails that call instead of leaving it waiting), and
// null otherwise.
struct IpcRefusal {
  Json id;
  std::string message;
};

// Parses one bridge message from the document at caller_url: the call, or why it cannot be
// run.
std::variant<IpcCall, IpcRefusal> parse_ipc_message(std::string_view caller_url,
                                                    std::string_view text);

// The reply text for call id. A binary value (Json::binary) is written as a list of its byte
// values, the shape pages receive bytes in.
std::string ipc_reply_text(const Json& id, bool ok, const Json& value);

// Strict standard base64 (RFC 4648 section 4, with padding). Nothing on failure.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace tovra::shell
