/*
 * Simulates calls: it answers click-to-call, conference and call-log requests and schedules the
 * notices that follow them. Calls and scripted entries go into a log per position, which the list
 * request filters by time, while conferences are kept in one list and found by id. The two push
 * switches decide whether a request also causes notices, and for click-to-call whether it is
 * logged at all. One mutex guards the state; Script takes no lock itself, since the setters it
 * calls do.
 */
#include "sim/gateway/calls_behaviour.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "protocol/codes.h"
#include "sim/gateway/default_answers.h"
#include "sim/gateway/gateway_peer.h"

namespace sim {
namespace {

using namespace vonaril;  // OP_* and TAG_*

constexpr auto kPushDelay = std::chrono::milliseconds(20);

// A shorter text is returned whole, and an empty one stays empty.
std::string First17(const std::string& t) { return t.substr(0, 17); }

}  // namespace

// Each part is zero-padded to a fixed width, so comparing two results as text orders them by time:
// 10:00 on 20 December 2026 is "20261220100000000".
std::string GatewayCallTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

WireTags CallRecvNotice(int position, const std::string& caller, const std::string& callee,
                        int alarmType, int callAct, const std::string& time) {
  return {{TAG_RESULT, "0"},
          {TAG_POSITION_CODE, std::to_string(position)},
          {TAG_ALARM_TYPE, std::to_string(alarmType)},
          {TAG_SEND_PHONE, caller},
          {TAG_RECV_PHONE, callee},
          {TAG_IS_FREE_CID, "N"},
          {TAG_CALL_TIME, time},
          {TAG_CALL_ACT, std::to_string(callAct)},
          {TAG_DATA_NUM, "0"}};
}

WireTags CallLogNotice(int position, const CallLogEntry& e) {
  return {{TAG_RESULT, "0"},
          {TAG_POSITION_CODE, std::to_string(position)},
          {TAG_CALL_TIME, e.time},
          {TAG_SEND_PHONE, e.caller},
          {TAG_RECV_PHONE, e.callee},
          {TAG_CALL_DIRECTION, std::to_string(e.direction)},
          {TAG_CALL_RESULT, std::to_string(e.result)}};
}

WireTags ConferenceProgressNotice(const std::string& member, int callReport) {
  return {{TAG_RESULT, "0"},
          {TAG_RECV_PHONE, member},
          {TAG_FRIEND_CODE, "0"},
          {TAG_CALL_REPORT, std::to_string(callReport)}};
}

std::optional<WireTags> CallsBehaviour::Answer(BehaviourContext& ctx) {
  const WireTags& rq = ctx.packet.tags;
  const int op = ctx.packet.op;
  std::lock_guard<std::mutex> lock(mu_);
  switch (op) {
    case OP_CLICKTOCALL: {
      if (call_log_) {
        // Direction 0 marks the call as sent. The same entry goes to the log and into the notice,
        // so both carry the same call time.
        CallLogEntry e{GatewayCallTime(), 0, TagValue(rq, TAG_SEND_PHONE),
                       TagValue(rq, TAG_RECV_PHONE), 0};
        logs_[ctx.position].push_back(e);
        ctx.Later(call_length_, OP_CALLLOG_UPDATE_NOTI, CallLogNotice(ctx.position, e));
      }
      return DefaultAnswer(op, rq);
    }
    case OP_CLICKTOCONFCALL: {
      // The id is used up here, and conferences are never removed from the list, so ids do not
      // repeat while the object lives.
      Conference c{next_conference_++, TagValue(rq, TAG_SEND_PHONE), {}};
      // TAG_RECV_PHONE occurs once per member, so all tags are walked instead of taking a single
      // value.
      for (const WireTag& t : rq)
        if (t.code == TAG_RECV_PHONE) c.members.push_back(t.value);
      if (progress_)
        for (const std::string& m : c.members)
          ctx.Later(kPushDelay, OP_CLICKTOCONFCALL_PROCESS_NOTI, ConferenceProgressNotice(m, 1));
      conferences_.push_back(c);
      return WireTags{{TAG_RESULT, "0"}, {TAG_CONFERENCE_ID, std::to_string(c.id)}};
    }
    case OP_CLICKTOCONFCALL_MEMBER_ADD:
    case OP_CLICKTOCONFCALL_OUT: {
      const std::string id = TagValue(rq, TAG_CONFERENCE_ID);
      // Ids are compared as text, so "5001" matches the first conference but "05001" does not.
      auto it = std::find_if(conferences_.begin(), conferences_.end(),
                             [&](const Conference& c) { return std::to_string(c.id) == id; });
      WireTags answer = DefaultAnswer(op, rq);
      if (it == conferences_.end()) {
        SetTag(answer, TAG_RESULT, std::to_string(kResultUnknownConference));
        return answer;
      }
      if (op == OP_CLICKTOCONFCALL_MEMBER_ADD) {
        const std::string phone = TagValue(rq, TAG_RECV_PHONE);
        it->members.push_back(phone);
        if (progress_)
          ctx.Later(kPushDelay, OP_CLICKTOCONFCALL_PROCESS_NOTI,
                    ConferenceProgressNotice(phone, 1));
      } else {
        // Drops every member equal to the phone; an unknown phone changes nothing. The conference
        // stays known even when its last member has gone.
        std::erase(it->members, TagValue(rq, TAG_PHONE));
      }
      return answer;
    }
    case OP_CALLLOG_LIST: {
      // Only the first 17 digits count on both sides. For "20261220100000000" an entry of that
      // same millisecond is skipped whatever digits follow, and one ending in 001 is listed. An
      // empty time lists every entry that has a time.
      const std::string since = First17(TagValue(rq, TAG_UPDATE_TIME));
      std::vector<WireTags> rows;
      for (const CallLogEntry& e : logs_[ctx.position]) {
        if (First17(e.time) <= since) continue;
        rows.push_back({{TAG_CALL_TIME, e.time},
                        {TAG_SEND_PHONE, e.caller},
                        {TAG_RECV_PHONE, e.callee},
                        {TAG_CALL_DIRECTION, std::to_string(e.direction)},
                        {TAG_CALL_RESULT, std::to_string(e.result)}});
      }
      return DefaultAnswer(op, rq, rows);
    }
    default:
      return std::nullopt;
  }
}

void CallsBehaviour::AddCallLog(int position, CallLogEntry entry) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& log = logs_[position];
  log.push_back(std::move(entry));
  // Scripts may add entries in any order, while the list answer walks the log as stored, so it is
  // sorted by time here. Entries with equal times keep the order they were added in.
  std::stable_sort(log.begin(), log.end(),
                   [](const CallLogEntry& a, const CallLogEntry& b) { return a.time < b.time; });
}

void CallsBehaviour::SetProgressPushes(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  progress_ = on;
}

// Affects later calls only: a notice already scheduled keeps the length it was given.
void CallsBehaviour::SetCallLogPushes(bool on, std::chrono::milliseconds callLength) {
  std::lock_guard<std::mutex> lock(mu_);
  call_log_ = on;
  call_length_ = callLength;
}

std::vector<Conference> CallsBehaviour::Conferences() const {
  std::lock_guard<std::mutex> lock(mu_);
  return conferences_;
}

std::vector<std::string> CallsBehaviour::ScriptHelp() const {
  return {
      "call-log POSITION TIME DIR CALLER CALLEE [RESULT]  a call-log entry (DIR 0 sent, 1 "
      "received)",
      "conference-progress on|off                 progress notices after conference changes",
      "call-log-push on [MS]|off                  log each click-to-call, its notice MS later",
  };
}

// Returns false only for words that are not its commands; a malformed command returns true with
// error set.
bool CallsBehaviour::Script(const std::vector<std::string>& w, std::string& error) {
  if (w.empty()) return false;
  if (w[0] == "call-log") {
    if (w.size() < 6) {
      error = "call-log: POSITION TIME DIRECTION CALLER CALLEE [RESULT]";
      return true;
    }
    AddCallLog(std::atoi(w[1].c_str()), {w[2], std::atoi(w[3].c_str()), w[4], w[5],
                                         w.size() > 6 ? std::atoi(w[6].c_str()) : 0});
    return true;
  }
  if (w[0] == "conference-progress" || w[0] == "call-log-push") {
    // Only "call-log-push on" may take a third word: "call-log-push on 500" passes, while
    // "call-log-push off 500" and "conference-progress on 5" are refused.
    const std::size_t most = w[0] == "call-log-push" && w.size() > 1 && w[1] == "on" ? 3 : 2;
    if (w.size() < 2 || w.size() > most || (w[1] != "on" && w[1] != "off")) {
      error = w[0] + ": on or off";
      return true;
    }
    if (w[0] == "conference-progress") {
      SetProgressPushes(w[1] == "on");
    } else {
      // Without a time the default length is set again, also by "off", so an earlier value does
      // not carry over.
      const long ms = w.size() > 2 ? std::atol(w[2].c_str()) : kDefaultCallLength.count();
      SetCallLogPushes(w[1] == "on", std::chrono::milliseconds(ms));
    }
    return true;
  }
  return false;
}

}  // namespace sim
