// The object fixture of the call-configuration and calls tests: three lines
// (a paid one in area 031 with long-distance prefix "008", a free mobile
// line, a paid one in Seoul), and the helpers both tests share: calling a
// member again after its one-second guard, waiting for the n-th event of an
// id, and the bytes of a request as the component must send it.
#pragma once

#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "protocol/codes.h"
#include "tests/object_fixture.h"

namespace vonaril::testing {

class CallFixture : public ObjectFixture {
 protected:
  static constexpr char kOwn[] = "0311110001";
  static constexpr char kFree[] = "01022223333";
  static constexpr char kSeoul[] = "0211110001";

  CallFixture() : ObjectFixture(1) {}

  std::vector<sim::GatewayPhone> Phones() const override {
    sim::GatewayPhone own = Phone(11, kOwn, 2, 30, false);
    own.ld_saupja = "008";
    sim::GatewayPhone seoul = Phone(13, kSeoul, 3, 0, true);
    seoul.ld_saupja = "008";
    return {own, Phone(12, kFree, 1, 0, false), seoul};
  }

  // A member whose one-second guard may still hold from an earlier call:
  // the clock moves on first.
  Codes Again(const char* member, const std::vector<Arg>& args) {
    plat::ShiftClock(std::chrono::milliseconds(1100));
    return Call(member, args);
  }

  // The n-th (1-based) event of id.
  std::optional<Received> WaitNth(DISPID id, std::size_t n) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    do {
      std::vector<Received> all = Events(id);
      if (all.size() >= n) return all[n - 1];
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
  }

  // What a handler (host thread) gathered, read on the host thread once the
  // handler has returned.
  std::vector<std::string> Gathered(std::vector<std::string>& v, bool clear = false) {
    std::vector<std::string> out;
    OnHost([&] {
      out = v;
      if (clear) v.clear();
    });
    return out;
  }

  // Header and body of a request that begins with the session id: the
  // session tag (taken from the packet, the gateway made it up), then rest
  // as written by hand.
  static std::string SessionPacket(const sim::ReceivedPacket& p, const std::string& rest) {
    const std::string sid = sim::TagValue(p.tags, TAG_SESSION_ID);
    const std::string body = "000" + Digits(sid.size(), 3) + sid + rest;
    return Digits(p.op, 3) + Digits(p.seq, 3) + Digits(body.size(), 4) + body;
  }
  static std::string Digits(std::size_t n, int width) {
    std::string s = std::to_string(n);
    return std::string(width - s.size(), '0') + s;
  }

  // The tags of a packet after the session tag.
  static sim::WireTags AfterSession(const sim::ReceivedPacket& p) {
    return sim::WireTags(p.tags.begin() + (p.tags.empty() ? 0 : 1), p.tags.end());
  }

  // The first packet of op received from index `from` on.
  std::optional<sim::ReceivedPacket> Sent(int op, std::size_t from = 0) {
    return peer_->WaitForPacket(op, kWait, from);
  }
  // True when no packet of op came in from index `from` up to the packet of
  // `fence` that a later request produced (the connection keeps their order).
  bool NoneBefore(int op, int fence, std::size_t from) {
    std::optional<sim::ReceivedPacket> f = Sent(fence, from);
    if (!f) return false;
    std::vector<sim::ReceivedPacket> all = peer_->Packets();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].op == fence && all[i].seq == f->seq) return true;
      if (all[i].op == op) return false;
    }
    return true;
  }
};

}  // namespace vonaril::testing
