// RawClient: a bare gateway client for tests of the gateway peer, made of the
// system's own CPacketWriter (what it sends) and CPacketParser (what it
// receives), over a blocking loopback socket.
//
// Receive() returns one parsed message at a time, joined from continuation
// packets exactly as the session's receive path joins them, together with
// the record the parser built. Every byte received is kept in raw() so that
// tests can compare bytes. One thread uses a client; it closes its socket
// when it goes. Header-only so that any test can use it without linking more
// than the protocol library.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "protocol/packet_parser.h"
#include "protocol/packet_writer.h"
#include "protocol/record.h"
#include "sim/gateway/wire.h"

namespace sim {

class RawClient {
 public:
  struct Message {
    bool ok = false;      // a message came
    bool closed = false;  // the peer closed first
    bool broken = false;  // the parser could not frame the stream
    vonaril::BrokenReason why = vonaril::BrokenReason::kNone;
    vonaril::PacketHeader header;
    std::string body;
    int packets = 0;
    vonaril::RecordPtr record{nullptr, vonaril::RecordDeleter{}};

    template <class R>
    const R* As() const {
      return vonaril::RecordAs<R>(header.nOpCode, record.get());
    }
  };

  RawClient() = default;
  ~RawClient() { Close(); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connect(const std::string& address, int port) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (fd_ < 0 || inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) return false;
    return ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool SendBytes(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Builds the packet with CPacketWriter and sends it; returns its bytes.
  std::string Send(int op, int seq, const WireTags& tags) {
    vonaril::CPacketWriter w;
    for (const WireTag& t : tags)
      w.AddTag(t.code, t.value.data(), static_cast<int>(t.value.size()));
    w.SetHeader(op, seq, w.BodyLen());
    int len = 0;
    const char* p = w.GetPacket(len);
    std::string bytes(p, static_cast<std::size_t>(len));
    SendBytes(bytes);
    return bytes;
  }

  Message Receive(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    Message m;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (!pending_.empty()) {
        int consumed = 0;
        const int r = parser_.Feed(pending_.data(), static_cast<int>(pending_.size()), consumed);
        pending_.erase(0, static_cast<std::size_t>(consumed));
        if (r == vonaril::kFeedMessage) {
          m.ok = true;
          m.header = parser_.Header();
          m.body = std::string(parser_.MessageBody());
          m.packets = parser_.MessagePackets();
          m.record = vonaril::CopyRecord(m.header.nOpCode, parser_.Result());
          parser_.Reset(m.header.nOpCode);
          return m;
        }
        if (r == vonaril::kFeedBroken) {
          m.broken = true;
          m.why = parser_.LastBroken();
          pending_.clear();
          return m;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return m;
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        m.closed = true;
        return m;
      }
      pending_.append(buf, static_cast<std::size_t>(n));
      raw_.append(buf, static_cast<std::size_t>(n));
    }
  }

  // Every byte received so far.
  const std::string& raw() const { return raw_; }
  void ClearRaw() { raw_.clear(); }

 private:
  int fd_ = -1;
  vonaril::CPacketParser parser_;
  std::string pending_, raw_;
};

}  // namespace sim
