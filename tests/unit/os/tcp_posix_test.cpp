// Linux-only behaviour of the loopback listener.
#include <gtest/gtest.h>

#include <array>

#include "os/tcp.h"

namespace tovra::os {
namespace {

// The listener closes its connections first, which leaves them in TIME_WAIT for a while; a
// restarted program must still bind its fixed port at once.
TEST(TcpPosix, ABindRightAfterARestartSucceeds) {
  std::uint16_t port = 0;
  {
    Result<TcpListener> listener = TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener.ok());
    port = listener->port();
    Result<TcpStream> client = connect_loopback(port);
    ASSERT_TRUE(client.ok());
    Result<TcpStream> server = listener->accept();
    ASSERT_TRUE(server.ok());
    server->close();
    std::array<std::byte, 8> buffer{};
    EXPECT_EQ(client->receive_some(buffer), 0U);  // the server's side is closing down
  }
  Result<TcpListener> again = TcpListener::bind_loopback(port);
  EXPECT_TRUE(again.ok()) << again.error().message;
}

}  // namespace
}  // namespace tovra::os
