#include "sign_in/auth_server.h"

#include <ostream>
#include <span>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "sign_in/callback.h"
#include "sign_in/hand_off.h"

namespace tovra::sign_in {

Result<AuthServer> AuthServer::bind(AuthServerOptions options,
                                    std::shared_ptr<shell::AppHandle> app,
                                    std::shared_ptr<CsrfState> csrf) {
  Result<os::TcpListener> listener = os::TcpListener::bind_loopback(options.port);
  if (!listener) return Failure{listener.error()};
  return AuthServer(std::move(options), std::move(app), std::move(csrf),
                    std::move(listener).value());
}

AuthServer::AuthServer(AuthServerOptions options, std::shared_ptr<shell::AppHandle> app,
                       std::shared_ptr<CsrfState> csrf, os::TcpListener listener)
    : options_(std::move(options)),
      app_(std::move(app)),
      csrf_(std::move(csrf)),
      listener_(std::move(listener)) {}

void AuthServer::serve(const std::stop_token& stop) {
  while (!stop.stop_requested()) serve_one();
}

void AuthServer::serve_one() {
  Result<os::TcpStream> stream = listener_.accept();
  if (!stream) return;
  serve_connection(*stream);
}  // the connection closes here, before the next accept

void AuthServer::serve_connection(os::TcpStream& stream) {
  stream.set_receive_timeout(options_.receive_timeout);
  std::vector<char> buffer(ReceiveBufferSize);
  const std::size_t received = stream.receive_some(std::as_writable_bytes(std::span(buffer)));
  const std::string request = utf8_lossy(std::string_view(buffer.data(), received));

  if (!request.starts_with(CallbackRoutePrefix)) {
    stream.send_all(NotFoundResponse);
    return;
  }
  const CallbackOutcome outcome = handle_callback(request, *csrf_);
  // A browser that has gone away misses its page; the sign-in itself still goes through.
  stream.send_all(outcome.response);
  if (outcome.accepted && !outcome.params.token.empty() && app_) {
    hand_off_sign_in(*app_, options_.web_app_base, outcome.params);
  }
}

void run_auth_server(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<CsrfState> csrf,
                     AuthServerOptions options, std::ostream& errors) noexcept {
  Result<AuthServer> server = AuthServer::bind(std::move(options), std::move(app), std::move(csrf));
  if (!server) {
    errors << "Auth server bind error: " << server.error().message << '\n' << std::flush;
    return;
  }
  server->serve();
}

}  // namespace tovra::sign_in
