#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "os/error_text.h"
#include "os/tcp.h"

namespace tovra::os {
namespace {

int fd_of(const Socket& socket) noexcept { return static_cast<int>(socket.native()); }

NativeSocket to_native(int fd) noexcept {
  return fd < 0 ? InvalidSocket : static_cast<NativeSocket>(fd);
}

Failure last_error(std::string_view what) {
  const int code = errno;
  return fail(std::string(what) + ": " + system_error_text(code));
}

sockaddr_in loopback_address(std::uint16_t port) noexcept {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// The sockaddr casts are how the sockets API takes addresses of every family.
sockaddr* as_generic(sockaddr_in* address) noexcept {
  return reinterpret_cast<sockaddr*>(address);  // NOLINT(*-reinterpret-cast): see above
}

Status set_fd_blocking(int fd, Blocking mode) noexcept {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return fail(system_error_text(errno));
  const int wanted = mode == Blocking::Yes ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) != 0) return fail(system_error_text(errno));
  return {};
}

}  // namespace

void Socket::reset(NativeSocket native) noexcept {
  if (valid()) ::close(fd_of(*this));
  native_ = native;
}

std::size_t TcpStream::receive_some(std::span<std::byte> buffer) noexcept {
  if (receive_timeout_.count() > 0) {
    pollfd ready{fd_of(socket_), POLLIN, 0};
    const auto limit = std::chrono::steady_clock::now() + receive_timeout_;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          limit - std::chrono::steady_clock::now());
      const int n = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (n > 0) break;                        // data, end of stream or an error: recv tells
      if (n == 0 || errno != EINTR) return 0;  // timed out, or poll itself failed
    }
  }
  for (;;) {
    const ssize_t n = ::recv(fd_of(socket_), buffer.data(), buffer.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

std::size_t TcpStream::send_all(std::span<const std::byte> bytes) noexcept {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a peer that has gone away must not end the process with SIGPIPE.
    const ssize_t n =
        ::send(fd_of(socket_), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

Status TcpStream::shutdown_send() noexcept {
  if (::shutdown(fd_of(socket_), SHUT_WR) != 0) return last_error("shutdown");
  return {};
}

Result<TcpListener> TcpListener::bind_loopback(std::uint16_t port) {
  // Failures here carry the bare OS text: it ends up in a one-line bind error message.
  Socket socket(to_native(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!socket.valid()) return fail(system_error_text(errno));
  const int on = 1;
  if (::setsockopt(fd_of(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
    return fail(system_error_text(errno));
  }
  sockaddr_in address = loopback_address(port);
  if (::bind(fd_of(socket), as_generic(&address), sizeof address) != 0) {
    return fail(system_error_text(errno));
  }
  if (::listen(fd_of(socket), 128) != 0) return fail(system_error_text(errno));
  socklen_t length = sizeof address;
  if (::getsockname(fd_of(socket), as_generic(&address), &length) != 0) {
    return fail(system_error_text(errno));
  }
  return TcpListener(std::move(socket), ntohs(address.sin_port));
}

Result<TcpStream> TcpListener::accept(Blocking mode) {
  const int flags = SOCK_CLOEXEC | (mode == Blocking::No ? SOCK_NONBLOCK : 0);
  Socket client(to_native(::accept4(fd_of(socket_), nullptr, nullptr, flags)));
  if (!client.valid()) return last_error("accept");
  return TcpStream(std::move(client));
}

Status TcpListener::set_blocking(Blocking mode) noexcept {
  return set_fd_blocking(fd_of(socket_), mode);
}

Result<std::size_t> wait_readable(std::span<PollEntry> entries, std::chrono::milliseconds timeout) {
  std::vector<pollfd> fds;
  fds.reserve(entries.size());
  for (const PollEntry& entry : entries) {
    fds.push_back(pollfd{static_cast<int>(entry.socket), POLLIN, 0});
  }
  const int ms =
      timeout.count() < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(timeout.count(), INT_MAX));
  const int n = ::poll(fds.data(), fds.size(), ms);
  if (n < 0) {
    if (errno == EINTR) return std::size_t{0};
    return last_error("poll");
  }
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].ready = fds[i].revents != 0;
  return static_cast<std::size_t>(n);
}

Result<TcpStream> connect_loopback(std::uint16_t port) {
  Socket socket(to_native(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)));
  if (!socket.valid()) return last_error("socket");
  sockaddr_in address = loopback_address(port);
  if (::connect(fd_of(socket), as_generic(&address), sizeof address) != 0) {
    return last_error("connect");
  }
  return TcpStream(std::move(socket));
}

}  // namespace tovra::os
