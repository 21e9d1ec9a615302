#pragma once

// The loopback listener at which a sign-in in the system browser comes back: it answers
// "GET /callback" requests on 127.0.0.1, one connection at a time.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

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
  // How long one connection may keep the listener waiting for its request. Connections are
  // served one at a time, so without a limit a silent client would hold up every sign-in
  // behind it. After it the connection is answered as an empty request. Zero: no limit.
  std::chrono::milliseconds receive_timeout{10'000};
};

class AuthServer {
 public:
  // Binds 127.0.0.1 at options.port and listens. The error carries the OS's own text.
  static Result<AuthServer> bind(AuthServerOptions options, std::shared_ptr<shell::AppHandle> app,
                                 std::shared_ptr<CsrfState> csrf);

  std::uint16_t port() const noexcept { return listener_.port(); }

  // Serves connections one after another. Production runs it forever; a stop request is
  // looked at after each connection, so whoever asks must also connect once to wake it.
  void serve(const std::stop_token& stop = {});

  // Accepts and serves exactly one connection; a failed accept is dropped.
  void serve_one();

 private:
  AuthServer(AuthServerOptions options, std::shared_ptr<shell::AppHandle> app,
             std::shared_ptr<CsrfState> csrf, os::TcpListener listener);

  void serve_connection(os::TcpStream& stream);

  AuthServerOptions options_;
  std::shared_ptr<shell::AppHandle> app_;
  std::shared_ptr<CsrfState> csrf_;
  os::TcpListener listener_;
};

// The listener thread's whole life: bind, then serve until the process ends. A failed bind
// writes "Auth server bind error: " and the OS's text as one line to errors and returns;
// the program goes on without a listener.
void run_auth_server(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<CsrfState> csrf,
                     AuthServerOptions options, std::ostream& errors) noexcept;

}  // namespace tovra::sign_in
