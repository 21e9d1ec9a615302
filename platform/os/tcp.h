#pragma once

// TCP on the IPv4 loopback interface: a listener, its connections and a client connect.
// Sockets are blocking; every call reports failure as a value with the OS's own text.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace tovra::os {

// A socket descriptor wide enough for both a POSIX int and a Winsock SOCKET.
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket InvalidSocket = ~NativeSocket{0};

// Owns one socket and closes it when it goes away.
class Socket {
 public:
  Socket() noexcept = default;
  explicit Socket(NativeSocket native) noexcept : native_(native) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : native_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Socket() { reset(); }

  bool valid() const noexcept { return native_ != InvalidSocket; }
  NativeSocket native() const noexcept { return native_; }
  NativeSocket release() noexcept {
    const NativeSocket n = native_;
    native_ = InvalidSocket;
    return n;
  }
  // Closes the socket plainly (no shutdown first) and takes ownership of native.
  void reset(NativeSocket native = InvalidSocket) noexcept;

 private:
  NativeSocket native_ = InvalidSocket;
};

// Whether socket calls wait (the default) or return at once when they would have to wait:
// then a receive with nothing to read returns 0, a send stops where the socket's buffer is
// full, and an accept with no connection waiting fails.
enum class Blocking { Yes, No };

// One connection, either accepted by a TcpListener or opened by connect_loopback.
class TcpStream {
 public:
  explicit TcpStream(Socket socket) noexcept : socket_(std::move(socket)) {}

  // One receive of at most buffer.size() bytes. Returns the count received; 0 when the peer
  // has shut down its side, the receive failed, or the receive time-out ran out.
  std::size_t receive_some(std::span<std::byte> buffer) noexcept;

  // Sends from the first byte to the last. A send that transfers some bytes is followed by
  // the next one; a send that transfers nothing or fails ends the loop (only an
  // interrupted send is repeated). Returns the count sent; never raises SIGPIPE.
  std::size_t send_all(std::span<const std::byte> bytes) noexcept;
  std::size_t send_all(std::string_view text) noexcept {
    return send_all(std::as_bytes(std::span(text.data(), text.size())));
  }

  // Limits how long each later receive waits for data; zero means no limit. (Done by
  // polling rather than SO_RCVTIMEO, which Wine does not honour.)
  void set_receive_timeout(std::chrono::milliseconds timeout) noexcept {
    receive_timeout_ = timeout;
  }

  // Tells the peer that nothing more will be sent (a client's end of its request).
  Status shutdown_send() noexcept;

  // Closes plainly, without shutting down the sending side first.
  void close() noexcept { socket_.reset(); }

  NativeSocket native() const noexcept { return socket_.native(); }

 private:
  Socket socket_;
  std::chrono::milliseconds receive_timeout_{0};
};

// A socket bound to 127.0.0.1 and listening with a backlog of 128.
class TcpListener {
 public:
  // Port 0 asks the OS for a free port; port() then tells which. On Linux the socket has
  // SO_REUSEADDR (a restart binds while old connections close down, a second listener is
  // still refused); on Windows SO_EXCLUSIVEADDRUSE (no other socket may take the port).
  static Result<TcpListener> bind_loopback(std::uint16_t port);

  // Waits for the next connection; a non-blocking listener fails at once when none is
  // waiting. The connection works in the given mode, whatever the listener's.
  Result<TcpStream> accept(Blocking mode = Blocking::Yes);

  Status set_blocking(Blocking mode) noexcept;

  std::uint16_t port() const noexcept { return port_; }
  NativeSocket native() const noexcept { return socket_.native(); }

 private:
  TcpListener(Socket socket, std::uint16_t port) noexcept
      : socket_(std::move(socket)), port_(port) {}

  Socket socket_;
  std::uint16_t port_ = 0;
};

// One socket to watch in wait_readable.
struct PollEntry {
  NativeSocket socket = InvalidSocket;
  // Set by the wait: there is something to receive, the peer has closed or the socket has
  // failed (a receive tells which); for a listener, a connection to accept.
  bool ready = false;
};

// Waits until at least one of entries is ready or timeout has passed; a negative timeout
// waits as long as it takes. Returns how many are ready (0: the time ran out, or a signal
// interrupted the wait). A failed wait marks no entry ready.
Result<std::size_t> wait_readable(std::span<PollEntry> entries, std::chrono::milliseconds timeout);

// Opens a connection to 127.0.0.1:port.
Result<TcpStream> connect_loopback(std::uint16_t port);

}  // namespace tovra::os
