// SmsBehaviour: the gateway's SMS service for the stand-in.
//
// Answers the limit check (every limit field, the check result, the check's
// message and page address, the server time and the SMS type), the bulk
// check, deliveries (an SMS id for each recipient, kept in the sent box),
// reservations (kept in the reserve box), the three box page lists (start
// index, item count, total count) and their deletions, one answer per
// deletion packet. Each phone position has boxes of its own; a box lists its
// newest message first. Refusals with a result code go through the peer
// (GatewayPeer::Refuse, script `refuse`); refusals with a check result, the
// limits, the page address and send-result notices are scripted here.
//
// Threads: see gateway_behaviour.h; every method takes the behaviour's lock.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/gateway/gateway_behaviour.h"

namespace sim {

// Result of a deletion of an id that the box does not hold.
inline constexpr int kResultNoSuchSms = 51;

struct SmsLimits {
  int sent_this_month = 0;
  int per_month = 1000;
  int per_day = 100;
  int per_1time = 100;
};

struct SmsBoxMessage {
  int id = 0;
  std::string
      time;  // sent box: send time; reserve box: the 12-digit reserve time; received: receive time
  std::string phone;  // sent and reserve box: the recipient; received: the reply number
  std::string text;
  int send_result = 1;  // sent box: 0 FAIL, 1 SUCC, 2 PROG
};

class SmsBehaviour final : public GatewayBehaviour {
 public:
  enum Box { kSent, kReserved, kReceived };

  std::optional<WireTags> Answer(BehaviourContext& ctx) override;
  bool Script(const std::vector<std::string>& words, std::string& error) override;
  std::vector<std::string> ScriptHelp() const override;

  void SetLimits(SmsLimits limits);
  // The next `times` answers (all when negative) of OP_CLICKTOSMS_CHECK or
  // OP_CLICKTOSMS_BULK_CHECK carry this TAG_CHECK_RESULT (and, for the check,
  // TAG_MESSAGE).
  void SetCheckResult(int op, int checkResult, int times = -1, std::string message = "");
  // TAG_URL_LINK of every check answer (empty: none).
  void SetUrlLink(std::string url);
  // After each delivery, an OP_CLICKTOSMS_SEND_NOTI per SMS id `delay` later;
  // nullopt: none.
  void SetResultNotices(std::optional<std::chrono::milliseconds> delay, int sendResult = 1);

  // A message received by the phone at position: kept in its received box;
  // returns the OP_CLICKTOSMS_RECV_NOTI tags to push.
  WireTags Receive(int position, const std::string& from, const std::string& to,
                   const std::string& text, const std::string& time = "");
  std::vector<SmsBoxMessage> BoxOf(int position, Box box) const;
  void AddToBox(int position, Box box, SmsBoxMessage m);  // id 0: a new one
  // Recipients of every delivery packet so far, in arrival order.
  std::vector<std::vector<std::string>> Deliveries() const;

 private:
  struct CheckScript {
    int result = 0;
    int times = 0;
    std::string message;
  };
  WireTags CheckAnswer(const WireTags& rq, int position);
  int NextIdLocked() { return ++last_id_; }

  mutable std::mutex mu_;
  SmsLimits limits_;
  std::map<int, CheckScript> checks_;  // by operation
  std::string url_;
  std::optional<std::chrono::milliseconds> noti_delay_;
  int noti_result_ = 1;
  std::map<int, std::array<std::vector<SmsBoxMessage>, 3>> boxes_;  // by position
  std::vector<std::vector<std::string>> deliveries_;
  int last_id_ = 5000;
};

}  // namespace sim
