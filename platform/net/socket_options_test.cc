/*
 * Checks the socket options on a real loopback connection, reading them back with getsockopt and
 * watching a receive run out of time.
 */
#include "platform/net/socket_options.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include "platform/net/socket.h"
#include "platform/net/socket_error.h"

namespace plat::net {
namespace {

using namespace std::chrono_literals;

TEST(SocketOptionsTest, ReceiveTimesOutAndLingerIsSet) {
  TcpListener listener;
  // Port 0 lets the system pick a free port, which listener.port() then reports.
  ASSERT_EQ(listener.Listen("127.0.0.1", 0), 0);
  TcpSocket client, server;
  ASSERT_EQ(client.Connect("127.0.0.1", listener.port(), 5s), 0);
  ASSERT_EQ(listener.Accept(server, 20s), 0);

  ASSERT_EQ(SetSocketTimeouts(client.fd(), 50ms, 1500ms), 0);
  timeval tv{};
  socklen_t len = sizeof tv;
  ASSERT_EQ(getsockopt(client.fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, &len), 0);
  EXPECT_EQ(tv.tv_sec, 1);
  EXPECT_EQ(tv.tv_usec, 500000);
  char c;
  int err = 0;
  // The server end never sends, so this receive can only end by the 50 ms limit.
  EXPECT_EQ(client.Recv(&c, 1, &err), -1);
  EXPECT_TRUE(IsTimeout(err)) << err;
  EXPECT_FALSE(IsTimeout(WSAECONNRESET));

  ASSERT_EQ(SetLinger(client.fd(), true, 3), 0);
  linger l{};
  len = sizeof l;
  ASSERT_EQ(getsockopt(client.fd(), SOL_SOCKET, SO_LINGER, &l, &len), 0);
  EXPECT_EQ(l.l_onoff, 1);
  EXPECT_EQ(l.l_linger, 3);
  // Descriptor -1 fails with EBADF, which the errno table maps to WSAENOTSOCK.
  EXPECT_EQ(SetLinger(-1, true, 3), WSAENOTSOCK);
}

}  // namespace
}  // namespace plat::net
