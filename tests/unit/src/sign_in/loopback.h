#pragma once

// Real loopback clients and a listener running on a thread of its own, for the tests.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "os/tcp.h"
#include "sign_in/auth_server.h"

namespace tovra::sign_in::testing {

inline constexpr std::string_view TestWebAppBase = "https://app.example/app/";

// Everything the peer sends until it closes.
inline std::string read_to_end(os::TcpStream& stream) {
  std::string out;
  std::array<std::byte, 4096> buffer{};
  while (const std::size_t n = stream.receive_some(buffer)) {
    out.append(reinterpret_cast<const char*>(buffer.data()), n);  // NOLINT(*-reinterpret-cast)
  }
  return out;
}

inline os::TcpStream connect_or_fail(std::uint16_t port) {
  Result<os::TcpStream> stream = os::connect_loopback(port);
  EXPECT_TRUE(stream.ok()) << (stream.ok() ? "" : stream.error().message);
  return stream.ok() ? std::move(stream).value() : os::TcpStream(os::Socket());
}

// Sends request whole, then reads the answer until the listener closes the connection.
inline std::string exchange(std::uint16_t port, std::string_view request) {
  os::TcpStream stream = connect_or_fail(port);
  EXPECT_EQ(stream.send_all(request), request.size());
  return read_to_end(stream);
}

// A listener on a free port, serving on its own thread until the test ends.
class ServerThread {
 public:
  ServerThread(std::shared_ptr<shell::AppHandle> app, std::shared_ptr<CsrfState> csrf,
               std::chrono::milliseconds receive_timeout = std::chrono::seconds(10)) {
    Result<AuthServer> server = AuthServer::bind({std::string(TestWebAppBase), 0, receive_timeout},
                                                 std::move(app), std::move(csrf));
    if (!server) {
      ADD_FAILURE() << "bind: " << server.error().message;
      return;
    }
    port_ = server->port();
    thread_ = std::jthread(
        [s = std::move(server).value()](std::stop_token stop) mutable { s.serve(stop); });
  }
  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // The listener looks at the stop request after each connection: one more wakes it.
  ~ServerThread() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    (void)os::connect_loopback(port_);
  }

  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  std::jthread thread_;
};

// A port that was free a moment ago, for code that binds a port of its own choosing.
inline std::uint16_t free_port() {
  Result<os::TcpListener> probe = os::TcpListener::bind_loopback(0);
  EXPECT_TRUE(probe.ok());
  return probe.ok() ? probe->port() : 0;
}

// Keeps connecting until a listener that is starting on another thread answers.
inline std::optional<os::TcpStream> connect_when_up(std::uint16_t port) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (Result<os::TcpStream> stream = os::connect_loopback(port)) return std::move(stream).value();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace tovra::sign_in::testing
