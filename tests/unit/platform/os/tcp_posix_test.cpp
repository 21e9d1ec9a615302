// Linux-only behaviour of the loopback listener.
#include <gtest/gtest.h>

#include <array>
#include <string>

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

TEST(TcpPosix, SendingToAPeerThatHasGoneAwayFailsQuietly) {
  Result<TcpListener> listener = TcpListener::bind_loopback(0);
  ASSERT_TRUE(listener.ok());
  Result<TcpStream> client = connect_loopback(listener->port());
  ASSERT_TRUE(client.ok());
  Result<TcpStream> server = listener->accept();
  ASSERT_TRUE(server.ok());
  client->close();
  // Without care, the write after the peer's reset would end the process (SIGPIPE).
  const std::string data(1 << 20, 'x');
  bool cut_short = false;
  for (int i = 0; i < 8 && !cut_short; ++i) cut_short = server->send_all(data) < data.size();
  EXPECT_TRUE(cut_short);
}

}  // namespace
}  // namespace tovra::os
