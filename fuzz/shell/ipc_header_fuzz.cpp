// Any text as a page's bridge message: the header read before parsing never disagrees with
// the full parse. A message the parser takes as a call has the same id and command in its
// header, and is refused by the header only for naming one of them twice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "shell/bridge/ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);  // NOLINT
  constexpr std::string_view url = "https://tovra.ai/app/";
  const auto header = tovra::shell::read_ipc_header(url, text);
  const auto parsed = tovra::shell::parse_ipc_message(url, text);
  const auto* call = std::get_if<tovra::shell::IpcCall>(&parsed);
  if (const auto* read = std::get_if<tovra::shell::IpcHeader>(&header)) {
    if (call && (read->cmd != call->cmd || read->id != call->id)) {
      std::fprintf(stderr, "the header disagrees with the parse\n");
      std::abort();
    }
    return 0;
  }
  const auto& refusal = std::get<tovra::shell::IpcRefusal>(header);
  if (call && refusal.message != "invalid IPC message: a call id or command named twice") {
    std::fprintf(stderr, "the header refused a call: %s\n", refusal.message.c_str());
    std::abort();
  }
  return 0;
}
