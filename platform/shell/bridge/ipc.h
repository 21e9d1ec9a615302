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

// A longer message is refused before any of it is parsed. It is far above what a call needs
// (a picture's bytes, base64-encoded, at the image commands' size bound), and low enough that
// parsing the longest message the bound lets through takes little time and memory.
inline constexpr std::size_t kIpcMaxBytes = std::size_t{32} * 1024 * 1024;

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

// What is read of a message before it is parsed: its call id and command name, enough to
// answer the call and to check whether its page may make it at all.
struct IpcHeader {
  Json id;
  std::string cmd;
};

// Reads the top-level "id" and "cmd" of text, and its length against kIpcMaxBytes, without
// building any other value: one pass over the text that allocates nothing for the rest of
// it. The refusal has the call's id where it could be read. Whatever this accepts is still
// parsed in full before it runs, so this checks only what it reads.
std::variant<IpcHeader, IpcRefusal> read_ipc_header(std::string_view caller_url,
                                                    std::string_view text);

// Parses one bridge message from the document at caller_url: the call, or why it cannot be
// run.
std::variant<IpcCall, IpcRefusal> parse_ipc_message(std::string_view caller_url,
                                                    std::string_view text);

// The reply text for call id. A binary value (Json::binary) is written as a list of its byte
// values, the shape pages receive bytes in.
std::string ipc_reply_text(const Json& id, bool ok, const Json& value);

// One reply as a page's transport takes it. A transport that carries bytes beside the text
// takes a binary value as bytes, with a null value in the text: a picture's pixels then
// cross as they are, not as a list of numbers four times their size that the window would
// have to hand on and the page to parse.
struct IpcReply {
  Json id;  // the call's, for a transport that cannot carry the bytes to fail the call instead
  std::string text;
  std::optional<std::vector<std::uint8_t>> bytes;
};
IpcReply ipc_reply(const Json& id, bool ok, const Json& value, bool bytes_apart);

// Strict standard base64 (RFC 4648 section 4, with padding). Nothing on failure.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace tovra::shell
