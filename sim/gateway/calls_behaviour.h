// sim::CallsBehaviour: the gateway's calls — click-to-call, conferences with
// their ids, members and progress, and each position's call log, which the
// offline call-log request reads.
//
// OP_CLICKTOCALL is answered with result 0. When call-log pushes are on, the
// call is logged at once and its OP_CALLLOG_UPDATE_NOTI follows when the call
// ends, a chosen time later (a client that left by then finds the call in its
// offline call log). OP_CLICKTOCONFCALL opens
// a conference under the next id (from 5001) and, when progress pushes are on
// (the default), is followed by one OP_CLICKTOCONFCALL_PROCESS_NOTI per
// member. Member add and drop name a conference id: an unknown one is refused
// with kResultUnknownConference. OP_CALLLOG_LIST answers the entries of the
// position whose call time is later than TAG_UPDATE_TIME (first 17 digits,
// compared byte-wise), oldest first.
//
// The notices of the calls feature are built by the *Notice functions for
// GatewayPeer::Push (scripts use the peer's `push` command with the same tags).
//
// Threads: see gateway_behaviour.h; every method takes mu_.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/gateway/gateway_behaviour.h"

namespace sim {

inline constexpr int kResultUnknownConference = 51;
inline constexpr int kFirstConferenceId = 5001;
inline constexpr std::chrono::milliseconds kDefaultCallLength{20};

struct CallLogEntry {
  std::string time;   // 17 digits and more, YYYYMMDDhhmmssSSS...
  int direction = 1;  // 0 sent, 1 received
  std::string caller, callee;
  int result = 0;
};

struct Conference {
  int id = 0;
  std::string sender;
  std::vector<std::string> members;
};

// OP_CLICKTOCALL_RECV_NOTI (alarm type 2: a voice-box arrival).
WireTags CallRecvNotice(int position, const std::string& caller, const std::string& callee,
                        int alarmType, int callAct, const std::string& time);
// OP_CALLLOG_UPDATE_NOTI.
WireTags CallLogNotice(int position, const CallLogEntry& entry);
// OP_CLICKTOCONFCALL_PROCESS_NOTI.
WireTags ConferenceProgressNotice(const std::string& member, int callReport);

// The local time as the gateway writes call times: 17 digits.
std::string GatewayCallTime();

class CallsBehaviour final : public GatewayBehaviour {
 public:
  std::optional<WireTags> Answer(BehaviourContext& ctx) override;
  bool Script(const std::vector<std::string>& words, std::string& error) override;
  std::vector<std::string> ScriptHelp() const override;

  void AddCallLog(int position, CallLogEntry entry);
  void SetProgressPushes(bool on);
  void SetCallLogPushes(bool on, std::chrono::milliseconds callLength = kDefaultCallLength);

  std::vector<Conference> Conferences() const;

 private:
  mutable std::mutex mu_;
  std::map<int, std::vector<CallLogEntry>> logs_;  // by position
  std::vector<Conference> conferences_;
  int next_conference_ = kFirstConferenceId;
  bool progress_ = true;
  bool call_log_ = false;
  std::chrono::milliseconds call_length_ = kDefaultCallLength;
};

}  // namespace sim
