// Any text as a page's bridge message: parsed without fault, and either a call or a refusal
// that says why.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "shell/bridge/ipc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);  // NOLINT
  const auto parsed = tovra::shell::parse_ipc_message("https://tovra.ai/app/", text);
  if (const auto* refusal = std::get_if<tovra::shell::IpcRefusal>(&parsed)) {
    if (refusal->message.empty()) {
      std::fprintf(stderr, "a refusal without a reason\n");
      std::abort();
    }
    // The refusal's answer is written as the page will read it.
    (void)tovra::shell::ipc_reply_text(refusal->id, false, refusal->message);
  }
  return 0;
}
