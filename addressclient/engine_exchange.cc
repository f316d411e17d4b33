/*
 * Carries one request to the engine and its reply back over a TCP connection of its own.
 * CleanAddress frames the record and blanks the area, ConnectServer opens the socket with one
 * retry, SendRecv sends the message, and ReadReply feeds received bytes to a ReplyReader that
 * writes into the area. The reader decides from each receive or ending whether to read on, pause
 * or stop; the loop here supplies the waiting and the deadline.
 */
#include "addressclient/engine_exchange.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>
#include <thread>

#include "addressclient/reply_layout.h"
#include "addressclient/reply_reader.h"
#include "addressclient/request_record.h"
#include "platform/net/readiness.h"
#include "platform/net/socket.h"
#include "platform/net/socket_error.h"
#include "platform/net/socket_options.h"

namespace adrona {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kLingerSeconds = 3;

void Pause(milliseconds d) {
  if (d.count() > 0) std::this_thread::sleep_for(d);
}

// Returns 0 or a Winsock error code. A name or a port out of range fails before the socket is
// used, but the caller treats it like any failed attempt, so it too is paused for and tried again.
int ConnectOnce(plat::net::TcpSocket& sock, const std::string& address, unsigned port,
                milliseconds timeout) {
  in_addr dotted{};
  if (inet_pton(AF_INET, address.c_str(), &dotted) != 1) return plat::net::WSAEADDRNOTAVAIL;
  if (port < 1 || port > 65535) return plat::net::WSAEADDRNOTAVAIL;
  return sock.Connect(address, static_cast<int>(port), timeout);
}

bool ConnectServer(plat::net::TcpSocket& sock, const std::string& address, unsigned port,
                   const ExchangeTiming& timing, const AddressLog& log) {
  if (ConnectOnce(sock, address, port, timing.timeout) != 0) {
    if (timing.after_first_connect_failure) timing.after_first_connect_failure();
    Pause(timing.connect_retry_pause);
    if (const int rc = ConnectOnce(sock, address, port, timing.timeout); rc != 0) {
      log.Write("*** connect(2 times) : " + std::to_string(rc));
      return false;
    }
  }
  // A socket option that cannot be set is logged and the query goes on.
  if (const int rc = plat::net::SetSocketTimeouts(sock.fd(), timing.timeout, timing.timeout);
      rc != 0)
    log.Write("*** setsockopt : " + std::to_string(rc));
  if (const int rc = plat::net::SetLinger(sock.fd(), true, kLingerSeconds); rc != 0)
    log.Write("*** setsockopt : " + std::to_string(rc));
  log.Write("=== ConnectServer : " + std::to_string(sock.fd()));
  return true;
}

// Sorts receive errors for the reader: the connection is gone, time ran out, or, for codes not
// listed, a passing fault after which reading may go on.
ReplyReader::End EndOf(int wsaError) {
  using namespace plat::net;
  switch (wsaError) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAESHUTDOWN:
    case WSAENOTCONN:
    case WSAENOTSOCK:
    case WSAEBADF:
      return ReplyReader::End::kBroken;
    case WSAETIMEDOUT:
      return ReplyReader::End::kTimedOut;
    default:
      return ReplyReader::End::kTransient;
  }
}

// The reply, read into area. True when it came whole.
bool ReadReply(plat::net::TcpSocket& sock, char* area, const ExchangeTiming& timing,
               const AddressLog& log) {
  ReplyReader reader(area, [&log](std::string_view line) { log.Write(line); });
  // One deadline covers the whole reply. An engine that sends a byte now and then cannot extend
  // it, since each wait gets only the time left.
  const steady_clock::time_point deadline = steady_clock::now() + timing.timeout;
  ReplyReader::State state = ReplyReader::State::kReading;
  while (state == ReplyReader::State::kReading || state == ReplyReader::State::kPause) {
    // The pause comes before the time left is worked out, so it counts against the deadline.
    if (state == ReplyReader::State::kPause || reader.InHeader()) Pause(timing.read_pause);
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) {
      // The timeout goes through the reader, which sets the final state; continue then tests that
      // state at the top of the loop.
      state = reader.Ended(-1, ReplyReader::End::kTimedOut);
      continue;
    }
    switch (plat::net::WaitReadable(sock.fd(), left, nullptr)) {
      case plat::net::WaitResult::kTimeout:
        state = reader.Ended(-1, ReplyReader::End::kTimedOut);
        continue;
      case plat::net::WaitResult::kError:
      case plat::net::WaitResult::kInterrupted:
        state = reader.Ended(-1, ReplyReader::End::kTransient);
        continue;
      case plat::net::WaitResult::kReady:
        break;
    }
    int err = 0;
    const int n = sock.Recv(reader.Space(), static_cast<int>(reader.SpaceSize()), &err);
    if (n > 0) {
      state = reader.Received(static_cast<std::size_t>(n));
    } else if (n == 0) {
      state = reader.Ended(0, ReplyReader::End::kClosed);
    } else {
      // Timeout codes that IsTimeout recognises are folded into WSAETIMEDOUT first, as EndOf would
      // take an unlisted one for a passing fault.
      state = reader.Ended(n, EndOf(plat::net::IsTimeout(err) ? plat::net::WSAETIMEDOUT : err));
    }
  }
  return state == ReplyReader::State::kComplete;
}

bool SendRecv(plat::net::TcpSocket& sock, std::string_view message, char* area,
              const ExchangeTiming& timing, const AddressLog& log) {
  if (const int rc = sock.SendAll(message.data(), static_cast<int>(message.size())); rc != 0) {
    log.Write("*** send : " + std::to_string(rc));
    return false;
  }
  std::string line = "=== Send : ";
  line.append(message);
  log.Write(line);
  return ReadReply(sock, area, timing, log);
}

}  // namespace

bool CleanAddress(const std::string& address, unsigned port, std::string_view record, char* area,
                  const ExchangeTiming& timing, const AddressLog& log) {
  const std::string message = FrameRequest(record);
  // Done before connecting, so a failed connect leaves blanks as well.
  std::memset(area, ' ', kResultAreaSize);
  plat::net::TcpSocket sock;
  if (!ConnectServer(sock, address, port, timing, log)) return false;
  const bool ok = SendRecv(sock, message, area, timing, log);
  // Wipes whatever part of the reply had arrived before the failure.
  if (!ok) std::memset(area, ' ', kResultAreaSize);
  // Taken before Close so that the log line carries the same number as the ConnectServer line.
  const int fd = sock.fd();
  sock.Close();
  log.Write("=== DisConnectServer : " + std::to_string(fd));
  return ok;
}

}  // namespace adrona
