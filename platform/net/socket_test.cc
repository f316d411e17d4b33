#include "platform/net/socket.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/base/fault_env.h"
#include "platform/net/readiness.h"
#include "platform/net/socket_error.h"

namespace plat::net {
namespace {

using namespace std::chrono_literals;

TEST(SocketError, MapsErrnoToWinsockNumbers) {
  struct Case {
    int err;
    int wsa;
  } cases[] = {
      {0, 0},
      {ECONNREFUSED, 10061},
      {ETIMEDOUT, 10060},
      {ECONNRESET, 10054},
      {EPIPE, 10054},
      {EHOSTUNREACH, 10065},
      {ENETUNREACH, 10051},
      {ENOTCONN, 10057},
      {EADDRINUSE, 10048},
      {ENOENT, ENOENT},  // no Winsock twin: passed through
  };
  for (const Case& c : cases) EXPECT_EQ(WsaFromErrno(c.err), c.wsa) << c.err;
  EXPECT_EQ(WsaFromGai(EAI_NONAME), WSAHOST_NOT_FOUND);
  EXPECT_EQ(WsaFromGai(EAI_AGAIN), WSATRY_AGAIN);
}

// A listener and one connected pair on loopback.
struct Pair {
  TcpListener listener;
  TcpSocket client, server;
  Pair() {
    EXPECT_EQ(listener.Listen("127.0.0.1", 0), 0);
    EXPECT_EQ(client.Connect("127.0.0.1", listener.port(), 2000ms), 0);
    EXPECT_EQ(listener.Accept(server, 20000ms), 0);
  }
};

TEST(TcpSocket, ConnectToClosedPortIsRefused) {
  TcpListener l;
  ASSERT_EQ(l.Listen("127.0.0.1", 0), 0);
  int port = l.port();
  l.Close();
  TcpSocket s;
  EXPECT_EQ(s.Connect("127.0.0.1", port, 2000ms), WSAECONNREFUSED);
  EXPECT_FALSE(s.IsOpen());
}

// Names come from the hosts file ("localhost"); a name that is not found is
// played by the lookup seam, so that no test asks the machine's resolver.
TEST(TcpSocket, NamesResolveAndAFailedLookupIsHostNotFound) {
  std::string dotted;
  EXPECT_EQ(ResolveIPv4("127.0.0.9", dotted), 0);
  EXPECT_EQ(dotted, "127.0.0.9");
  EXPECT_EQ(ResolveIPv4("localhost", dotted), 0);
  EXPECT_EQ(dotted, "127.0.0.1");
  struct Case {
    int gai, wsa;
  } cases[] = {
      {EAI_NONAME, WSAHOST_NOT_FOUND}, {EAI_AGAIN, WSATRY_AGAIN}, {EAI_FAIL, WSANO_RECOVERY}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gai);
    plat::env::ScopedFault fault(plat::env::Call::kLookup, 1, c.gai, 2);
    TcpSocket s;
    EXPECT_EQ(s.Connect("localhost", 9326, 2000ms), c.wsa);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(ResolveIPv4("localhost", dotted), c.wsa);
  }
}

TEST(TcpSocket, BytesTravelBothWaysAndPeerCloseReadsAsEnd) {
  Pair p;
  ASSERT_EQ(p.client.SendAll("0030000000", 10), 0);
  char buf[11] = {};
  bool closed = true;
  ASSERT_EQ(p.server.RecvExact(buf, 10, &closed), 0);
  EXPECT_FALSE(closed);
  EXPECT_STREQ(buf, "0030000000");

  // Five bytes of ten, then the peer goes: a clean end, not an error.
  ASSERT_EQ(p.server.SendAll("00300", 5), 0);
  p.server.Close();
  EXPECT_EQ(p.client.RecvExact(buf, 10, &closed), 0);
  EXPECT_TRUE(closed);
}

TEST(TcpSocket, ShutdownWakesABlockedReceiverAndFailsLaterSends) {
  Pair p;
  int got = -2;
  std::thread reader([&] {
    char c;
    int err = 0;
    got = p.client.Recv(&c, 1, &err);
  });
  std::this_thread::sleep_for(50ms);
  p.client.Shutdown();
  reader.join();
  EXPECT_EQ(got, 0);
  EXPECT_NE(p.client.SendAll("x", 1), 0);
}

TEST(TcpSocket, WritesToAResetPeerFail) {
  Pair p;
  p.server.Close();
  int rc = 0;
  // The first write may still be taken by the kernel; the reset then fails one of the next.
  for (int i = 0; i < 50 && rc == 0; ++i) {
    rc = p.client.SendAll("0030000000", 10);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(rc == WSAECONNRESET || rc == WSAECONNABORTED) << rc;
}

TEST(Readiness, WaitEndsOnDataTimeoutOrSignal) {
  Pair p;
  ReadinessEvent ev;
  ASSERT_TRUE(ev.ok());
  EXPECT_EQ(WaitReadable(p.client.fd(), 20ms, &ev), WaitResult::kTimeout);

  std::thread t([&] {
    std::this_thread::sleep_for(30ms);
    ev.Signal();
  });
  EXPECT_EQ(WaitReadable(p.client.fd(), 10000ms, &ev), WaitResult::kInterrupted);
  t.join();
  EXPECT_TRUE(ev.IsSignalled());
  ev.Clear();
  EXPECT_FALSE(ev.IsSignalled());

  ASSERT_EQ(p.server.SendAll("1", 1), 0);
  EXPECT_EQ(WaitReadable(p.client.fd(), 2000ms, &ev), WaitResult::kReady);

  TcpSocket none;
  ev.Signal();
  EXPECT_EQ(p.listener.Accept(none, 10000ms, &ev), WSAEINTR);
}

}  // namespace
}  // namespace plat::net
