#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "os/error_text.h"
#include "os/tcp.h"

namespace tovra::os {
namespace {

SOCKET handle_of(const Socket& socket) noexcept { return static_cast<SOCKET>(socket.native()); }

NativeSocket to_native(SOCKET s) noexcept {
  return s == INVALID_SOCKET ? InvalidSocket : static_cast<NativeSocket>(s);
}

Failure last_error(std::string_view what) {
  const int code = ::WSAGetLastError();
  return fail(std::string(what) + ": " + system_error_text(code));
}

// Winsock must be started once per process before the first socket call. It is never
// cleaned up: sockets live until the process ends.
Status start_winsock() {
  static const int result = [] {
    WSADATA data{};
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (result != 0) return fail(system_error_text(result));
  return {};
}

sockaddr_in loopback_address(std::uint16_t port) noexcept {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(port);
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  return address;
}

// The sockaddr casts are how the sockets API takes addresses of every family.
sockaddr* as_generic(sockaddr_in* address) noexcept {
  return reinterpret_cast<sockaddr*>(address);  // NOLINT(*-reinterpret-cast): see above
}

// Not inherited by processes this program launches (the browser, for one).
Socket new_tcp_socket() noexcept {
  return Socket(to_native(
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)));
}

int clamp_length(std::size_t size) noexcept {
  constexpr std::size_t max = 1 << 30;
  return static_cast<int>(size < max ? size : max);
}

Status set_socket_blocking(SOCKET socket, Blocking mode) noexcept {
  u_long non_blocking = mode == Blocking::No ? 1 : 0;
  // FIONBIO is an unsigned code where ioctlsocket takes a long; the bits are what count.
  if (::ioctlsocket(socket, static_cast<long>(FIONBIO), &non_blocking) != 0) {
    return fail(system_error_text(::WSAGetLastError()));
  }
  return {};
}

}  // namespace

void Socket::reset(NativeSocket native) noexcept {
  if (valid()) ::closesocket(handle_of(*this));
  native_ = native;
}

std::size_t TcpStream::receive_some(std::span<std::byte> buffer) noexcept {
  if (receive_timeout_.count() > 0) {
    WSAPOLLFD ready{handle_of(socket_), POLLRDNORM, 0};
    const auto ms = static_cast<INT>(std::min<std::int64_t>(receive_timeout_.count(), INT_MAX));
    // Data, end of stream or an error: recv tells. Nothing in time, or a failed poll: 0.
    if (::WSAPoll(&ready, 1, ms) <= 0) return 0;
  }
  for (;;) {
    const int n = ::recv(handle_of(socket_), reinterpret_cast<char*>(buffer.data()),  // NOLINT
                         clamp_length(buffer.size()), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (::WSAGetLastError() != WSAEINTR) return 0;
  }
}

std::size_t TcpStream::send_all(std::span<const std::byte> bytes) noexcept {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = ::send(handle_of(socket_),
                         reinterpret_cast<const char*>(bytes.data() + sent),  // NOLINT
                         clamp_length(bytes.size() - sent), 0);
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

Status TcpStream::shutdown_send() noexcept {
  if (::shutdown(handle_of(socket_), SD_SEND) != 0) return last_error("shutdown");
  return {};
}

Result<TcpListener> TcpListener::bind_loopback(std::uint16_t port) {
  // Failures here carry the bare OS text: it ends up in a one-line bind error message.
  if (Status started = start_winsock(); !started) return Failure{started.error()};
  Socket socket = new_tcp_socket();
  if (!socket.valid()) return fail(system_error_text(::WSAGetLastError()));
  // Without it another process could bind the same port with SO_REUSEADDR and take
  // the browser's callbacks.
  const BOOL on = TRUE;
  if (::setsockopt(handle_of(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char*>(&on), sizeof on) != 0) {  // NOLINT
    return fail(system_error_text(::WSAGetLastError()));
  }
  sockaddr_in address = loopback_address(port);
  if (::bind(handle_of(socket), as_generic(&address), sizeof address) != 0 ||
      ::listen(handle_of(socket), 128) != 0) {
    return fail(system_error_text(::WSAGetLastError()));
  }
  int length = sizeof address;
  if (::getsockname(handle_of(socket), as_generic(&address), &length) != 0) {
    return fail(system_error_text(::WSAGetLastError()));
  }
  return TcpListener(std::move(socket), ::ntohs(address.sin_port));
}

Result<TcpStream> TcpListener::accept(Blocking mode) {
  Socket client(to_native(::accept(handle_of(socket_), nullptr, nullptr)));
  if (!client.valid()) return last_error("accept");
  // Winsock hands on the listener's mode.
  if (Status set = set_socket_blocking(handle_of(client), mode); !set) return Failure{set.error()};
  return TcpStream(std::move(client));
}

Status TcpListener::set_blocking(Blocking mode) noexcept {
  return set_socket_blocking(handle_of(socket_), mode);
}

Result<std::size_t> wait_readable(std::span<PollEntry> entries, std::chrono::milliseconds timeout) {
  std::vector<WSAPOLLFD> fds;
  fds.reserve(entries.size());
  for (const PollEntry& entry : entries) {
    fds.push_back(WSAPOLLFD{static_cast<SOCKET>(entry.socket), POLLRDNORM, 0});
  }
  const INT ms =
      timeout.count() < 0 ? -1 : static_cast<INT>(std::min<std::int64_t>(timeout.count(), INT_MAX));
  const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms);
  if (n == SOCKET_ERROR) return last_error("poll");
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].ready = fds[i].revents != 0;
  return static_cast<std::size_t>(n);
}

Result<TcpStream> connect_loopback(std::uint16_t port) {
  if (Status started = start_winsock(); !started) return Failure{started.error()};
  Socket socket = new_tcp_socket();
  if (!socket.valid()) return last_error("socket");
  sockaddr_in address = loopback_address(port);
  if (::connect(handle_of(socket), as_generic(&address), sizeof address) != 0) {
    return last_error("connect");
  }
  return TcpStream(std::move(socket));
}

}  // namespace tovra::os
