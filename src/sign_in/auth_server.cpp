#include "sign_in/auth_server.h"

#include <algorithm>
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
  // Accepting only when the wait says a connection is there, and never waiting in accept
  // for one that was reset in between.
  if (Status mode = listener->set_blocking(os::Blocking::No); !mode) return Failure{mode.error()};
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
  while (!stop.stop_requested()) serve_ready();
}

void AuthServer::serve_ready() {
  std::vector<os::PollEntry>& entries = poll_entries_;  // kept from round to round
  entries.clear();
  entries.push_back({listener_.native()});
  for (const Waiting& w : waiting_) entries.push_back({w.stream.native()});
  // Until the oldest connection's deadline, rounded up so that it has passed on waking.
  std::chrono::milliseconds timeout{-1};
  if (!waiting_.empty()) {
    timeout = std::max(
        std::chrono::ceil<std::chrono::milliseconds>(waiting_.front().deadline - Clock::now()),
        std::chrono::milliseconds{0});
  }
  // A failed wait marks nothing ready; the deadlines below are kept all the same.
  (void)os::wait_readable(entries, timeout);

  // Requests that have arrived first, then deadlines, then a new connection.
  for (std::size_t i = 0; i < waiting_.size(); ++i) {
    if (!entries[i + 1].ready) continue;
    serve_connection(waiting_[i].stream);
    waiting_[i].stream.close();
  }
  std::erase_if(waiting_, [](const Waiting& w) { return w.stream.native() == os::InvalidSocket; });
  const Clock::time_point now = Clock::now();
  while (!waiting_.empty() && waiting_.front().deadline <= now) {
    give_up(waiting_.front().stream);
    waiting_.pop_front();
  }
  if (entries.front().ready) accept_one();
}

void AuthServer::accept_one() {
  // One per round: a steady stream of connections then cannot keep the requests of those
  // already accepted from being read. Nothing on this thread may wait for one peer, so the
  // connection does not block. The answers fit the empty send buffer of a new connection
  // many times over; a peer that still leaves no room loses the rest, as a peer that has
  // gone away does.
  Result<os::TcpStream> stream = listener_.accept(os::Blocking::No);
  if (!stream) return;  // gone before it was accepted, or a failed accept: dropped
  if (waiting_.size() >= options_.max_waiting) {
    give_up(waiting_.front().stream);
    waiting_.pop_front();
  }
  waiting_.push_back({std::move(stream).value(), Clock::now() + options_.receive_timeout});
}

void AuthServer::give_up(os::TcpStream& stream) { stream.send_all(NotFoundResponse); }

void AuthServer::serve_connection(os::TcpStream& stream) {
  // The request has arrived (or the peer closed): this one receive takes what is there.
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
