// sim::CallConfBehaviour: the gateway's call configuration, per phone
// position — the configuration row that OP_CALLCONFIG_LIST reads and
// OP_CALLCONFIG_MOD replaces, the forward phones, the blocked numbers, the
// announcement texts, the user status of OP_CALLSTATE_SET and the settings of
// OP_USERPOS_MOD (those two on the account's phone itself, so that the next
// OP_USERPOS_SEL or phone list shows them).
//
// A position is known from the first request that names a phone of the
// account (the activation's OP_USERPOS_SEL among them) or from a script;
// OP_CALLCONFIG_LIST, which names no position, lists the row of every known
// position except those scripted without a row. State is kept by position
// across sessions and accounts, as long as the peer lives.
//
// The packets of a multi-packet request (one blocked number per packet) can
// be answered one by one with chosen delays: SetPacketDelays(op, {d0, d1,
// ...}) answers the i-th packet of each request after d_i (packets beyond the
// list at once), so that answers arrive in another order than the packets.
//
// Threads: see gateway_behaviour.h; every method takes mu_.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sim/gateway/gateway_behaviour.h"

namespace sim {

// The configuration row of a position, as OP_CALLCONFIG_LIST reports it.
struct CallConfigState {
  int logout_act = 0;
  int busy_act = 2;
  int absn_act = 2;
  int away_act = 0;
  int away_act_info = 0;
  bool use_noanswer_act = false;
  int noanswer_act = 0;
  int noanswer_time = 10;
  bool noanswer_sms_noti = false;
  bool operator==(const CallConfigState&) const = default;
};

struct ForwardPhone {
  std::string phone;
  bool use = false;
};

struct BlockedPhone {
  std::string phone, memo;
  bool operator==(const BlockedPhone&) const = default;
};

class CallConfBehaviour final : public GatewayBehaviour {
 public:
  std::optional<WireTags> Answer(BehaviourContext& ctx) override;
  bool Script(const std::vector<std::string>& words, std::string& error) override;
  std::vector<std::string> ScriptHelp() const override;

  // ---- Script -----------------------------------------------------------
  void SetConfig(int position, const CallConfigState& config);
  // The position answers OP_CALLCONFIG_LIST without a row of its own.
  void RemoveRow(int position);
  void SetForward(int position, int code, std::string phone, bool use);
  void AddBlocked(int position, BlockedPhone phone);
  // An announcement by its tag (TAG_TTS_MENT_*).
  void SetMent(int position, int tag, std::string text);
  void SetPacketDelays(int op, std::vector<std::chrono::milliseconds> delays);

  // ---- Inspect ----------------------------------------------------------
  CallConfigState Config(int position) const;
  std::map<int, ForwardPhone> Forwards(int position) const;
  std::vector<BlockedPhone> Blocked(int position) const;
  std::string Ment(int position, int tag) const;

 private:
  struct Position {
    bool has_row = true;
    CallConfigState config;
    std::map<int, ForwardPhone> forwards;  // by TAG_FWD_PHONE_CODE
    std::vector<BlockedPhone> blocked;
    std::map<int, std::string> ments;  // by tag
  };
  // The answer of one packet, or of the request (empty tags: answered later).
  WireTags AnswerPacket(BehaviourContext& ctx, WireTags answer);

  mutable std::mutex mu_;
  std::map<int, Position> positions_;
  std::map<int, std::vector<std::chrono::milliseconds>> delays_;  // by op
  struct PacketCount {
    int seq = -1;
    std::size_t index = 0;
  };
  std::map<std::pair<int, int>, PacketCount> packets_;  // by (connection, op)
};

}  // namespace sim
