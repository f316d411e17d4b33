// GatewayBehaviour: the stateful answers of one feature of the gateway
// stand-in (call configuration, calls, SMS, voice box, voice messages).
//
// The peer owns one instance of every behaviour of DefaultBehaviours(), made
// when the peer is constructed. For each request of a logged-in session that
// no refusal, fault or list-row script takes, the peer asks the behaviours in order;
// the first that answers wins, otherwise the peer's own answer (or the
// default answer of the operation) goes out. Script lines that the script
// language does not know are offered to the behaviours the same way.
//
// Threads: Answer runs on a reader thread with the peer's lock held; it must
// not call back into the peer. It may queue pushes through ctx.Later, which
// the peer's timer sends. A behaviour's scripting and inspection methods may
// be called from any thread: each behaviour guards its state with a lock of
// its own (taken inside Answer too, after the peer's lock, never the reverse).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/gateway/wire.h"
#include "sim/web/web_listener.h"

namespace sim {

struct GatewayPhone;
struct ReceivedPacket;

struct BehaviourContext {
  const ReceivedPacket& packet;
  const std::string& account;     // the session's account id
  int position = 0;               // TAG_POSITION_CODE of the request (-1: none)
  GatewayPhone* phone = nullptr;  // the account's phone of that position, if any
  int connection = 0;
  // Sends op with tags to this connection (sequence 000) `delay` from now.
  std::function<void(std::chrono::milliseconds delay, int op, const WireTags& tags)> Later;
  // Sends an answer of this request (its sequence number) `delay` from now,
  // e.g. one answer per packet of a multi-packet request in a chosen order.
  std::function<void(std::chrono::milliseconds delay, const WireTags& tags)> AnswerLater;
};

class GatewayBehaviour {
 public:
  virtual ~GatewayBehaviour() = default;
  // The answer's tags (with its rows, as DefaultAnswer builds them), or
  // nullopt when the request is not this behaviour's. An answer with no tags
  // at all sends nothing now (the behaviour answers through AnswerLater).
  virtual std::optional<WireTags> Answer(BehaviourContext& ctx) = 0;
  // A script line (already split into words) that the script language does
  // not know: false when it is not this behaviour's command; otherwise true,
  // with error set when the line is wrong.
  virtual bool Script(const std::vector<std::string>& words, std::string& error) {
    (void)words;
    (void)error;
    return false;
  }
  // One line per command for the script help.
  virtual std::vector<std::string> ScriptHelp() const { return {}; }
  // Adds routes of the behaviour's own to the web host (HTTP, port 43212),
  // once, before it starts; its handlers run on the web host's threads.
  virtual void WebRoutes(WebListener& http) { (void)http; }
};

// A script word as a whole decimal number (an optional '-', digits, nothing
// else); false otherwise. For Script implementations and the script language.
bool ScriptInt(const std::string& word, int& out);

using BehaviourFactory = std::function<std::unique_ptr<GatewayBehaviour>()>;

// The behaviours of every peer, in the order they are asked.
std::vector<BehaviourFactory> DefaultBehaviours();

}  // namespace sim
