#include "shell/call_sink.h"

namespace tovra::shell {

Result<CallSink> make_call_sink(const AppContext&, CommandDispatcher, const Runtime&) {
  // Until the access policy is wired in, no page reaches any command.
  return CallSink([](Invoke call) { call.responder.reject("Command " + call.cmd + " not found"); });
}

}  // namespace tovra::shell
