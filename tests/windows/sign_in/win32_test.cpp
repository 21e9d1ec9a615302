// Windows-only behaviour of the OS layer.
#include <gtest/gtest.h>
#include <winsock2.h>  // brings windows.h in after itself, as it must

#include "base/utf8.h"
#include "os/error_text.h"
#include "os/tcp.h"

namespace tovra::os {
namespace {

// The listener is exclusive: even a socket that asks to share the address cannot bind its
// port and take the browser's callbacks.
TEST(Win32Tcp, ASharingSocketCannotTakeTheListenersPort) {
  Result<TcpListener> listener = TcpListener::bind_loopback(0);
  ASSERT_TRUE(listener.ok());

  const SOCKET other = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(other, INVALID_SOCKET);
  const BOOL on = TRUE;
  ASSERT_EQ(::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                         sizeof on),  // NOLINT(*-reinterpret-cast): the API's type
            0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = ::htons(listener->port());
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  const int rc = ::bind(other, reinterpret_cast<const sockaddr*>(&address),  // NOLINT
                        sizeof address);
  const int error = ::WSAGetLastError();
  ::closesocket(other);
  EXPECT_NE(rc, 0);
  EXPECT_TRUE(error == WSAEADDRINUSE || error == WSAEACCES) << error;
}

// FormatMessageW's UTF-16 text arrives as UTF-8, without its line break.
TEST(Win32ErrorText, IsTheSystemsTextInUtf8) {
  const std::string text = system_error_text(ERROR_ACCESS_DENIED);
  EXPECT_EQ(text.rfind("unknown error", 0), std::string::npos) << text;
  EXPECT_TRUE(is_valid_utf8(text)) << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace tovra::os
