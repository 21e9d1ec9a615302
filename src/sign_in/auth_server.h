#pragma once

// The loopback listener at which a sign-in in the system browser comes back: it answers
// "GET /callback" requests on 127.0.0.1. One thread serves every connection side by side,
// each answered as soon as its request arrives, so a client that sends nothing or sends
// slowly delays no one but itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "os/tcp.h"
#include "shell/app_handle.h"
#include "sign_in/csrf_state.h"

namespace tovra::sign_in {

inline constexpr std::uint16_t AuthServerPort = 17291;

// Size of the one receive per connection; later bytes of a request are never read.
inline constexpr std::size_t ReceiveBufferSize = 8192;

// "GET /callback" as the first bytes marks a sign-in callback; anything else is not found.
inline constexpr std::string_view CallbackRoutePrefix = "GET /callback";

inline constexpr std::string_view NotFoundResponse =
    "HTTP/1.1 404 Not Found\r\n"
    "Connection: close\r\n"
    "\r\n";
static_assert(NotFoundResponse.size() == 45);

struct AuthServerOptions {
  // The web app's base URL ("https://host/app/"); hand-offs navigate to it.
  std::string web_app_base;
  // 0 lets the OS choose (tests).
  std::uint16_t port = AuthServerPort;
  // How long a connection may take to send its request; it is then answered as an empty
  // request. It delays only that connection.
  std::chrono::milliseconds receive_timeout{10'000};
  // How many connections may wait for their request at once. One more pushes out the one
  // that has waited longest (answered as an empty request): a flood of idle connections
  // then costs a browser's callback nothing, as the browser sends its request at once.
  std::size_t max_waiting = 128;
};

class AuthServer {
 public:
  // Binds 127.0.0.1 at options.port and listens. The error carries the OS's own text.
  static Result<AuthServer> bind(AuthServerOptions options, std::shared_ptr<shell::AppHandle> app,
                                 std::shared_ptr<CsrfState> csrf);

  std::uint16_t port() const noexcept { return listener_.port(); }

  // Serves connections until stopped. Production runs it forever; a stop request is looked
  // at each time the listener wakes, so whoever asks must also connect once to wake it.
  void serve(const std::stop_token& stop = {});

 private:
  using Clock = std::chrono::steady_clock;

  // An accepted connection whose request has not arrived yet.
  struct Waiting {
    os::TcpStream stream;
    Clock::time_point deadline;
  };

  AuthServer(AuthServerOptions options, std::shared_ptr<shell::AppHandle> app,
             std::shared_ptr<CsrfState> csrf, os::TcpListener listener);

  // Waits until a request arrives, a connection comes or a deadline passes, and deals with
  // everything that is then due.
  void serve_ready();
  void accept_one();
  // Receives the request once (what has arrived, at most ReceiveBufferSize bytes), answers
  // it and hands an accepted sign-in off.
  void serve_connection(os::TcpStream& stream);
  // Answers a connection whose request never came as an empty request.
  static void give_up(os::TcpStream& stream);

  AuthServerOptions options_;
  std::shared_ptr<shell::AppHandle> app_;
  std::shared_ptr<CsrfState> csrf_;
  os::TcpListener listener_;
  std::deque<Waiting> waiting_;  // in the order accepted, which is also deadline order
  std::vector<os::PollEntry> poll_entries_;
};

// The listener thread's whole life: bind, then serve until the process ends. A failed bind
// writes "Auth server bind error: " and the OS's text as one line to errors and returns;
// the program goes on without a listener.
void run_auth_server(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<CsrfState> csrf,
                     AuthServerOptions options, std::ostream& errors) noexcept;

}  // namespace tovra::sign_in
