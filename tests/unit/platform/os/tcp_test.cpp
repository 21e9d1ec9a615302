// Loopback TCP on real sockets. Listeners bind port 0 so tests never clash.
#include "os/tcp.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "os/error_text.h"

namespace tovra::os {
namespace {

// Sends and receives over real loopback sockets on one thread, and checks the refusals for a busy
// or closed port, a wait that times out and the one-line text of a system error. The helper here
// gathers bytes until a receive returns 0, so the peer must have shut down its sending side or
// closed before it is called; otherwise it waits.
std::string receive_all(TcpStream& stream) {
  std::string out;
  std::array<std::byte, 1024> buffer{};
  while (const std::size_t n = stream.receive_some(buffer)) {
    out.append(reinterpret_cast<const char*>(buffer.data()), n);  // NOLINT(*-reinterpret-cast)
  }
  return out;
}

struct Pair {
  TcpListener listener;
  TcpStream client;
  TcpStream server;
};

// Connecting before accepting works on one thread because the system finishes the connection in
// the listener's queue. ASSERT_* needs a void function, so a failed step here is recorded but does
// not stop the function.
Pair connected_pair() {
  Result<TcpListener> listener = TcpListener::bind_loopback(0);
  EXPECT_TRUE(listener.ok());
  Result<TcpStream> client = connect_loopback(listener->port());
  EXPECT_TRUE(client.ok());
  Result<TcpStream> server = listener->accept();
  EXPECT_TRUE(server.ok());
  return {std::move(listener).value(), std::move(client).value(), std::move(server).value()};
}

TEST(Tcp, RoundTripOverLoopback) {
  Pair pair = connected_pair();
  EXPECT_NE(pair.listener.port(), 0);
  EXPECT_EQ(pair.client.send_all(std::string_view("ping")), 4U);
  ASSERT_TRUE(pair.client.shutdown_send().ok());
  EXPECT_EQ(receive_all(pair.server), "ping");  // then 0 once the peer has shut down
  const std::string big(300000, 'x');           // more than one send's worth
  EXPECT_EQ(pair.server.send_all(big), big.size());
  pair.server.close();
  EXPECT_EQ(receive_all(pair.client), big);
}

TEST(Tcp, ASecondListenerOnTheSamePortIsRefused) {
  Result<TcpListener> first = TcpListener::bind_loopback(0);
  ASSERT_TRUE(first.ok());
  // The first listener must still be open here, or the port would be free again.
  Result<TcpListener> second = TcpListener::bind_loopback(first->port());
  ASSERT_FALSE(second.ok());
  EXPECT_FALSE(second.error().message.empty());
  EXPECT_EQ(second.error().message.find('\n'), std::string::npos);
}

TEST(Tcp, ReceiveTimeOutEndsAWaitWithNothing) {
  Pair pair = connected_pair();
  pair.server.set_receive_timeout(std::chrono::milliseconds(100));
  std::array<std::byte, 16> buffer{};
  // The client is still open and has sent nothing, so the 0 comes from the time-out.
  EXPECT_EQ(pair.server.receive_some(buffer), 0U);
}

TEST(Tcp, ConnectingToAClosedPortFails) {
  std::uint16_t port = 0;
  {
    Result<TcpListener> listener = TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener.ok());
    // The listener closes at the end of this block, which leaves a port number nobody listens on.
    port = listener->port();
  }
  Result<TcpStream> stream = connect_loopback(port);
  ASSERT_FALSE(stream.ok());
  EXPECT_NE(stream.error().message.find("connect"), std::string::npos);
}

TEST(ErrorText, IsOneLineWithTheCode) {
  const std::string text = system_error_text(TOVRA_TEST_ADDRESS_IN_USE);
  EXPECT_NE(text.find("(os error " + std::to_string(TOVRA_TEST_ADDRESS_IN_USE) + ")"),
            std::string::npos)
      << text;
  // The fixed part is 12 characters, so at least 17 are needed; with a two-digit code, three must
  // be description.
  EXPECT_GT(text.size(), std::string_view(" (os error )").size() + 4) << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tovra::os
