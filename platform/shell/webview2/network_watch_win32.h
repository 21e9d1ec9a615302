#pragma once

// Windows' word that the network came back: the Network List Manager's connectivity events,
// received through its connection point, as a message posted to a window. The failure screen
// retries at once on it instead of waiting out its back-off.
// https://learn.microsoft.com/windows/win32/api/netlistmgr/nn-netlistmgr-inetworklistmanagerevents

#include <windows.h>

#include <memory>

#include "base/result.h"

namespace tovra::shell::webview2 {

class NetworkWatch {
 public:
  // Posts `message` to `target` each time the machine gains a connection (IPv4 or IPv6,
  // local or Internet) it did not have. Needs COM on this thread.
  static Result<NetworkWatch> start(HWND target, UINT message);

  NetworkWatch(NetworkWatch&&) noexcept;
  NetworkWatch& operator=(NetworkWatch&&) noexcept;
  // Stops listening (Unadvise) before the sink goes.
  ~NetworkWatch();

 private:
  struct State;
  explicit NetworkWatch(std::unique_ptr<State> state) noexcept;
  std::unique_ptr<State> state_;
};

}  // namespace tovra::shell::webview2
