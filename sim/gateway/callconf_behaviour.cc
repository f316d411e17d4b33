/*
 * Answers the requests that read or change call settings, kept in a table by position or, for a
 * few, on the phone itself. A request passes two switches in Answer: the first refuses requests
 * without a phone, serves the configuration list and returns nullopt for foreign operations, and
 * the second works on the position's entry. Script commands end in the same setters that C++
 * callers use, so both feed the state that later answers read. One mutex guards that state; Answer
 * holds it throughout, while Script leaves locking to the methods it calls, because the mutex is
 * not recursive.
 */
#include "sim/gateway/callconf_behaviour.h"

#include <algorithm>
#include <cstdlib>

#include "platform/base/codepage.h"
#include "protocol/codes.h"
#include "sim/gateway/default_answers.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/gateway/gateway_script.h"

namespace sim {
namespace {

using namespace vonaril;  // OP_* and TAG_*

// OP_TTS_MENT_GET answers these tags in this order and OP_TTS_MENT_SET stores no others. SetMent
// accepts any tag, but one outside this list is never sent.
constexpr int kMentTags[] = {
    TAG_TTS_MENT_ABSENCE, TAG_TTS_MENT_VACATION, TAG_TTS_MENT_BUSINESS_TRIP, TAG_TTS_MENT_OUT_WORK,
    TAG_TTS_MENT_MEETING, TAG_TTS_MENT_WORK_END, TAG_TTS_MENT_AWAY,          TAG_TTS_MENT_LOGOUT,
    TAG_TTS_MENT_BUSY,    TAG_TTS_MENT_BARR};

const char* YN(bool b) { return b ? "Y" : "N"; }
// An absent tag gives the fallback, while a present one counts even when empty: "" is false. Only
// the first character is looked at, so "Yes" is true and "y" is false.
bool Flag(const WireTags& tags, int tag, bool fallback) {
  const std::string* v = FindTag(tags, tag);
  return v ? (!v->empty() && (*v)[0] == 'Y') : fallback;
}

// The fields of a configuration row, by tag: read and written by one table.
struct ConfigField {
  int tag;
  const char* key;  // script key
  // Exactly one of number and flag is non-null in a row. Users of the table test number and
  // otherwise go through flag without a check.
  int CallConfigState::*number;
  bool CallConfigState::*flag;
};
// A row added here shows up in the list answer, in OP_CALLCONFIG_MOD and as a script key at once.
constexpr ConfigField kConfigFields[] = {
    {TAG_LOGOUT_ACT, "logout", &CallConfigState::logout_act, nullptr},
    {TAG_BUSY_ACT, "busy", &CallConfigState::busy_act, nullptr},
    {TAG_ABSN_ACT, "absence", &CallConfigState::absn_act, nullptr},
    {TAG_AWAY_ACT, "away", &CallConfigState::away_act, nullptr},
    {TAG_AWAY_ACT_INFO, "away-info", &CallConfigState::away_act_info, nullptr},
    {TAG_USE_NOANSWER_ACT, "noanswer-use", nullptr, &CallConfigState::use_noanswer_act},
    {TAG_NOANSWER_ACT, "noanswer-act", &CallConfigState::noanswer_act, nullptr},
    {TAG_NOANSWER_TIME, "noanswer-time", &CallConfigState::noanswer_time, nullptr},
    {TAG_NOANSWER_SMS_NOTI, "sms-noti", nullptr, &CallConfigState::noanswer_sms_noti},
};

WireTags ConfigRow(int position, const CallConfigState& c) {
  WireTags row{{TAG_POSITION_CODE, std::to_string(position)}};
  for (const ConfigField& f : kConfigFields)
    row.push_back({f.tag, f.number ? std::to_string(c.*f.number) : YN(c.*f.flag)});
  return row;
}

// The current value serves as the fallback, so a request that carries only some of the tags leaves
// the other fields as they were.
void ReadConfig(const WireTags& tags, CallConfigState& c) {
  for (const ConfigField& f : kConfigFields) {
    if (f.number)
      c.*f.number = TagNumber(tags, f.tag, c.*f.number);
    else
      c.*f.flag = Flag(tags, f.tag, c.*f.flag);
  }
}

WireTags Refused(int result, int position) {
  return {{TAG_RESULT, std::to_string(result)}, {TAG_POSITION_CODE, std::to_string(position)}};
}

}  // namespace

std::optional<WireTags> CallConfBehaviour::Answer(BehaviourContext& ctx) {
  const WireTags& rq = ctx.packet.tags;
  const int op = ctx.packet.op;
  // Held until the answer is built, so nothing called from here may lock mu_ again; AnswerPacket
  // relies on the lock being held already.
  std::lock_guard<std::mutex> lock(mu_);
  // Makes the position known without touching an existing entry. A new entry has has_row set, so
  // it is listed with the default configuration from now on.
  if (ctx.phone) positions_.try_emplace(ctx.position);
  // An operation handled in the second switch must be named here too, or it ends in the default
  // branch and is never reached.
  switch (op) {
    case OP_CALLSTATE_SET:
    case OP_CALLCONFIG_FWDPHONE_LIST:
    case OP_CALLCONFIG_FWDPHONE_MOD:
    case OP_CALLCONFIG_MOD:
    case OP_CALLCONFIG_BARRPHONE_LIST:
    case OP_CALLCONFIG_BARRPHONE_ADD:
    case OP_CALLCONFIG_BARRPHONE_DEL:
    case OP_TTS_MENT_GET:
    case OP_TTS_MENT_SET:
    case OP_USERPOS_MOD:
      if (!ctx.phone) return Refused(kResultUnknownPosition, ctx.position);
      break;
    case OP_CALLCONFIG_LIST: {
      std::vector<WireTags> rows;
      // The map is ordered, so rows come out by ascending position.
      for (const auto& [position, p] : positions_)
        if (p.has_row) rows.push_back(ConfigRow(position, p.config));
      return DefaultAnswer(op, rq, rows);
    }
    default:
      return std::nullopt;
  }
  // The entry exists by now: only requests with a phone get this far, and those were entered
  // above.
  Position& p = positions_[ctx.position];
  switch (op) {
    case OP_CALLSTATE_SET:
      ctx.phone->user_status = TagNumber(rq, TAG_USER_STATUS, ctx.phone->user_status);
      break;
    case OP_CALLCONFIG_FWDPHONE_LIST: {
      std::vector<WireTags> rows;
      for (const auto& [code, f] : p.forwards)
        rows.push_back({{TAG_FWD_PHONE_CODE, std::to_string(code)},
                        {TAG_FWD_PHONE, f.phone},
                        {TAG_USE_FWD, YN(f.use)}});
      return DefaultAnswer(op, rq, rows);
    }
    case OP_CALLCONFIG_FWDPHONE_MOD:
      // The entry is replaced as a whole: a missing TAG_USE_FWD turns forwarding off instead of
      // keeping the old setting, and a missing code falls back to 0.
      p.forwards[TagNumber(rq, TAG_FWD_PHONE_CODE, 0)] = {TagValue(rq, TAG_FWD_PHONE),
                                                          Flag(rq, TAG_USE_FWD, false)};
      break;
    case OP_CALLCONFIG_MOD:
      ReadConfig(rq, p.config);
      break;
    case OP_CALLCONFIG_BARRPHONE_LIST: {
      std::vector<WireTags> rows;
      for (const BlockedPhone& b : p.blocked)
        rows.push_back({{TAG_PHONE, b.phone}, {TAG_BARR_MEMO, b.memo}});
      return DefaultAnswer(op, rq, rows);
    }
    case OP_CALLCONFIG_BARRPHONE_ADD: {
      const BlockedPhone b{TagValue(rq, TAG_PHONE), TagValue(rq, TAG_BARR_MEMO)};
      auto same = [&](const BlockedPhone& x) { return x.phone == b.phone; };
      // A number that is already blocked gets the new memo in its old place, so repeating an add
      // neither duplicates it nor reorders the list.
      if (auto it = std::find_if(p.blocked.begin(), p.blocked.end(), same); it != p.blocked.end())
        *it = b;
      else
        p.blocked.push_back(b);
      return AnswerPacket(ctx, DefaultAnswer(op, rq));
    }
    case OP_CALLCONFIG_BARRPHONE_DEL: {
      const std::string phone = TagValue(rq, TAG_PHONE);
      // A number that is not blocked removes nothing and still gets the ordinary answer.
      std::erase_if(p.blocked, [&](const BlockedPhone& x) { return x.phone == phone; });
      return AnswerPacket(ctx, DefaultAnswer(op, rq));
    }
    case OP_TTS_MENT_GET: {
      WireTags answer{{TAG_RESULT, "0"}, {TAG_POSITION_CODE, std::to_string(ctx.position)}};
      // Indexing creates missing texts as empty strings, so the answer carries every tag of the
      // list even when nothing was set.
      for (int tag : kMentTags) answer.push_back({tag, p.ments[tag]});
      return answer;
    }
    case OP_TTS_MENT_SET:
      // A tag that is absent keeps its text; one that is present but empty clears it.
      for (int tag : kMentTags)
        if (const std::string* v = FindTag(rq, tag)) p.ments[tag] = *v;
      break;
    case OP_USERPOS_MOD:
      // These settings are written to the account's phone, not to p, with the current value as
      // fallback for each missing tag.
      ctx.phone->use_civil_url = Flag(rq, TAG_USE_CIVIL_URL, ctx.phone->use_civil_url);
      ctx.phone->civilities = TagValue(rq, TAG_CIVILITIES, ctx.phone->civilities);
      ctx.phone->url_civil = TagValue(rq, TAG_URL_CIVIL, ctx.phone->url_civil);
      ctx.phone->call_log_server_save =
          Flag(rq, TAG_CALL_LOG_SERVER_SAVE, ctx.phone->call_log_server_save);
      ctx.phone->permit_cid = Flag(rq, TAG_PERMIT_CID, ctx.phone->permit_cid);
      ctx.phone->sendsms_save = Flag(rq, TAG_SENDSMS_SAVE, ctx.phone->sendsms_save);
      break;
    default:
      break;
  }
  return DefaultAnswer(op, rq);
}

// Picks the delay by the packet's place in its request. With delays {50, 0} and three packets of
// one seq, the first is answered after 50 ms, the second after 0 ms through AnswerLater, and the
// third, index 2, directly. Without delays for the operation nothing is counted.
WireTags CallConfBehaviour::AnswerPacket(BehaviourContext& ctx, WireTags answer) {
  auto d = delays_.find(ctx.packet.op);
  if (d == delays_.end()) return answer;
  PacketCount& n = packets_[{ctx.connection, ctx.packet.op}];
  // A different seq marks a new request on this connection and operation, so its packets count
  // from 0 again.
  if (n.seq != ctx.packet.seq) n = {ctx.packet.seq, 0};
  const std::size_t i = n.index++;
  if (i >= d->second.size()) return answer;
  ctx.AnswerLater(d->second[i], answer);
  // Empty tags tell the caller that the answer has been scheduled; returning the answer here as
  // well would send it twice.
  return {};
}

// ---- Script ---------------------------------------------------------------

void CallConfBehaviour::SetConfig(int position, const CallConfigState& config) {
  std::lock_guard<std::mutex> lock(mu_);
  Position& p = positions_[position];
  p.config = config;
  // Scripting a configuration also brings back a row that RemoveRow had hidden.
  p.has_row = true;
}

// Only hides the row: the stored configuration stays and Config still returns it. The entry is
// created if needed, so a later first request finds has_row already false. OP_CALLCONFIG_MOD does
// not bring the row back.
void CallConfBehaviour::RemoveRow(int position) {
  std::lock_guard<std::mutex> lock(mu_);
  positions_[position].has_row = false;
}

void CallConfBehaviour::SetForward(int position, int code, std::string phone, bool use) {
  std::lock_guard<std::mutex> lock(mu_);
  positions_[position].forwards[code] = {std::move(phone), use};
}

// Appends without looking for the same number, unlike OP_CALLCONFIG_BARRPHONE_ADD.
void CallConfBehaviour::AddBlocked(int position, BlockedPhone phone) {
  std::lock_guard<std::mutex> lock(mu_);
  positions_[position].blocked.push_back(std::move(phone));
}

void CallConfBehaviour::SetMent(int position, int tag, std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  positions_[position].ments[tag] = std::move(text);
}

void CallConfBehaviour::SetPacketDelays(int op, std::vector<std::chrono::milliseconds> delays) {
  std::lock_guard<std::mutex> lock(mu_);
  if (delays.empty())
    delays_.erase(op);
  else
    delays_[op] = std::move(delays);
}

// Looks the position up with find, so that asking does not make it known; an unknown one yields
// the defaults. The result is a copy, usable after the lock is gone.
CallConfigState CallConfBehaviour::Config(int position) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = positions_.find(position);
  return it == positions_.end() ? CallConfigState{} : it->second.config;
}

std::map<int, ForwardPhone> CallConfBehaviour::Forwards(int position) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = positions_.find(position);
  return it == positions_.end() ? std::map<int, ForwardPhone>{} : it->second.forwards;
}

std::vector<BlockedPhone> CallConfBehaviour::Blocked(int position) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = positions_.find(position);
  return it == positions_.end() ? std::vector<BlockedPhone>{} : it->second.blocked;
}

std::string CallConfBehaviour::Ment(int position, int tag) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = positions_.find(position);
  if (it == positions_.end()) return {};
  auto m = it->second.ments.find(tag);
  return m == it->second.ments.end() ? std::string() : m->second;
}

std::vector<std::string> CallConfBehaviour::ScriptHelp() const {
  return {
      "callconf POSITION [KEY=VALUE ...]          the call-configuration row; keys logout busy",
      "                                           absence away away-info noanswer-use",
      "                                           noanswer-act noanswer-time sms-noti",
      "callconf-norow POSITION                    the position has no call-configuration row",
      "forward POSITION CODE PHONE [Y|N]          forward phone (code 1 call, 100 SMS)",
      "blocked POSITION PHONE [MEMO]              a blocked number",
      "ment POSITION TAG TEXT                     announcement (TTS_MENT_BARR, ...)",
      "packet-delays OP MS ...                    answer the packets of a request after MS each",
  };
}

// False means that the command belongs to someone else. A recognised command returns true even
// when it fails, and the failure shows in error alone.
bool CallConfBehaviour::Script(const std::vector<std::string>& w, std::string& error) {
  if (w.empty()) return false;
  const std::string& cmd = w[0];
  if (cmd != "callconf" && cmd != "callconf-norow" && cmd != "forward" && cmd != "blocked" &&
      cmd != "ment" && cmd != "packet-delays")
    return false;
  auto need = [&](std::size_t n) {
    if (w.size() >= n) return true;
    error = cmd + ": too few words";
    return false;
  };
  if (!need(2)) return true;
  // For packet-delays this word is an operation name and the number is not used.
  const int position = std::atoi(w[1].c_str());
  if (cmd == "callconf") {
    // Starts from the stored values, so successive lines add up. The copy is stored only after the
    // last key, so "busy=3 bogus=1" changes nothing.
    CallConfigState c = Config(position);
    for (std::size_t i = 2; i < w.size(); ++i) {
      const auto eq = w[i].find('=');
      const std::string key = w[i].substr(0, eq),
                        value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
      const ConfigField* f = nullptr;
      for (const ConfigField& x : kConfigFields)
        if (key == x.key) f = &x;
      // A bare "busy" matches a key, since substr up to npos is the whole word, and is refused
      // only by the npos test.
      if (!f || eq == std::string::npos) {
        error = "callconf: unknown key " + w[i];
        return true;
      }
      if (f->number)
        c.*f->number = std::atoi(value.c_str());
      else
        c.*f->flag = value == "Y" || value == "1";
    }
    SetConfig(position, c);
  } else if (cmd == "callconf-norow") {
    RemoveRow(position);
  } else if (cmd == "forward") {
    // Without a fifth word the forward is on; with one, anything but "Y" turns it off.
    if (need(4)) SetForward(position, std::atoi(w[2].c_str()), w[3], w.size() < 5 || w[4] == "Y");
  } else if (cmd == "blocked") {
    if (need(3)) AddBlocked(position, {w[2], w.size() > 3 ? plat::Utf8ToAnsi(w[3]) : ""});
  } else if (cmd == "ment") {
    if (!need(4)) return true;
    const int tag = TagCodeOf(w[2]);
    if (tag < 0)
      error = "ment: unknown tag " + w[2];
    else
      SetMent(position, tag, plat::Utf8ToAnsi(w[3]));
  } else {
    const int op = OpCodeOf(w[1]);
    if (op < 0) {
      error = "packet-delays: unknown operation " + w[1];
      return true;
    }
    std::vector<std::chrono::milliseconds> delays;
    // With no times given the list stays empty, and SetPacketDelays then removes the operation's
    // delays.
    for (std::size_t i = 2; i < w.size(); ++i) delays.emplace_back(std::atoi(w[i].c_str()));
    SetPacketDelays(op, std::move(delays));
  }
  return true;
}

}  // namespace sim
