/*
 * Plays the SMS side of the gateway from memory: it answers limit checks, deliveries,
 * reservations, page lists and deletions. Answer takes the lock once, handles the checks and sends
 * in a switch, then looks the operation up in kBoxOps, whose entries let one piece of code list
 * and delete in all three boxes. Sends fill the boxes that later lists and deletions read, with
 * ids drawn from one counter shared by all positions. Script turns words into calls of the public
 * setters, which lock for themselves, so it holds no lock of its own.
 */
#include "sim/gateway/sms_behaviour.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/clock.h"
#include "platform/base/codepage.h"
#include "protocol/codes.h"
#include "sim/gateway/gateway_peer.h"

namespace sim {
namespace {

using namespace vonaril;  // OP_* and TAG_*

// Formats local time as 17 digits down to the millisecond: 5 March 2026, 09:07:02.045 becomes
// 20260305090702045. The zero padding keeps each part at a fixed place, which lets CheckAnswer cut
// the text at 14 digits to drop the milliseconds.
std::string Now17() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char s[48];
  std::snprintf(s, sizeof s, "%04d%02d%02d%02d%02d%02d%03d", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond, t.wMilliseconds);
  return s;
}

std::vector<std::string> All(const WireTags& tags, int code) {
  std::vector<std::string> out;
  for (const WireTag& t : tags)
    if (t.code == code) out.push_back(t.value);
  return out;
}

struct BoxOps {
  int list, del, idTag;
  SmsBehaviour::Box box;
};
constexpr BoxOps kBoxOps[] = {
    {OP_CLICKTOSMS_SENDSMS_PAGE_LIST, OP_CLICKTOSMS_SENDSMS_DEL, TAG_SEND_SMS_ID,
     SmsBehaviour::kSent},
    {OP_CLICKTOSMS_RESERVESMS_PAGE_LIST, OP_CLICKTOSMS_RESERVESMS_DEL, TAG_RESERVE_SMS_ID,
     SmsBehaviour::kReserved},
    {OP_CLICKTOSMS_RECVSMS_PAGE_LIST, OP_CLICKTOSMS_RECVSMS_DEL, TAG_RECV_SMS_ID,
     SmsBehaviour::kReceived},
};

void AddRow(WireTags& out, SmsBehaviour::Box box, const SmsBoxMessage& m) {
  switch (box) {
    case SmsBehaviour::kSent:
      out.push_back({TAG_SEND_SMS_ID, std::to_string(m.id)});
      out.push_back({TAG_SEND_TIME, m.time});
      out.push_back({TAG_RECV_PHONE, m.phone});
      out.push_back({TAG_MESSAGE, m.text});
      out.push_back({TAG_SMS_SEND_RESULT, std::to_string(m.send_result)});
      break;
    case SmsBehaviour::kReserved:
      out.push_back({TAG_RESERVE_SMS_ID, std::to_string(m.id)});
      out.push_back({TAG_RECV_PHONE, m.phone});
      out.push_back({TAG_RESERVE_TIME, m.time});
      out.push_back({TAG_MESSAGE, m.text});
      break;
    case SmsBehaviour::kReceived:
      out.push_back({TAG_RECV_SMS_ID, std::to_string(m.id)});
      out.push_back({TAG_RECV_TIME, m.time});
      out.push_back({TAG_REPLY_PHONE, m.phone});
      out.push_back({TAG_MESSAGE, m.text});
      break;
  }
}

}  // namespace

void SmsBehaviour::SetLimits(SmsLimits limits) {
  std::lock_guard<std::mutex> lock(mu_);
  limits_ = limits;
}

// Replaces an earlier setting for the same operation along with what was left of its count. With
// times 0 the entry stays but is ignored, so the answers go back to check result 0.
void SmsBehaviour::SetCheckResult(int op, int checkResult, int times, std::string message) {
  std::lock_guard<std::mutex> lock(mu_);
  checks_[op] = {checkResult, times, std::move(message)};
}

void SmsBehaviour::SetUrlLink(std::string url) {
  std::lock_guard<std::mutex> lock(mu_);
  url_ = std::move(url);
}

void SmsBehaviour::SetResultNotices(std::optional<std::chrono::milliseconds> delay,
                                    int sendResult) {
  std::lock_guard<std::mutex> lock(mu_);
  noti_delay_ = delay;
  noti_result_ = sendResult;
}

WireTags SmsBehaviour::Receive(int position, const std::string& from, const std::string& to,
                               const std::string& text, const std::string& time) {
  std::lock_guard<std::mutex> lock(mu_);
  SmsBoxMessage m{NextIdLocked(), time.empty() ? Now17() : time, from, text, 1};
  auto& box = boxes_[position][kReceived];
  // The message goes to the front even when the caller passes an older time; the box is in order
  // of arrival, not of the time text.
  box.insert(box.begin(), m);
  return {{TAG_RESULT, "0"},
          {TAG_POSITION_CODE, std::to_string(position)},
          {TAG_RECV_SMS_ID, std::to_string(m.id)},
          {TAG_SEND_TIME, m.time},
          {TAG_SEND_PHONE, from},
          {TAG_REPLY_PHONE, from},
          {TAG_RECV_PHONE, to},
          {TAG_MESSAGE, text}};
}

std::vector<SmsBoxMessage> SmsBehaviour::BoxOf(int position, Box box) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = boxes_.find(position);
  return it == boxes_.end() ? std::vector<SmsBoxMessage>{} : it->second[box];
}

void SmsBehaviour::AddToBox(int position, Box box, SmsBoxMessage m) {
  std::lock_guard<std::mutex> lock(mu_);
  // A nonzero id is kept as given and does not move the counter, whose own ids begin at 5001.
  if (m.id == 0) m.id = NextIdLocked();
  auto& b = boxes_[position][box];
  b.insert(b.begin(), std::move(m));
}

std::vector<std::vector<std::string>> SmsBehaviour::Deliveries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return deliveries_;
}

// Needs mu_ held by the caller, as Answer does: it reads the limits and may use up one count of a
// scripted result.
WireTags SmsBehaviour::CheckAnswer(const WireTags& rq, int position) {
  int check = 0;
  std::string message;
  // A positive count falls by one per answer: with times 2, two answers carry the scripted result
  // and the third has 0 and an empty message. A negative count is never lowered, so it lasts until
  // it is replaced.
  if (auto it = checks_.find(OP_CLICKTOSMS_CHECK); it != checks_.end() && it->second.times != 0) {
    check = it->second.result;
    message = it->second.message;
    if (it->second.times > 0) --it->second.times;
  }
  // The default covers a request without the tag; the test for empty in the last row covers a tag
  // sent with no value.
  std::string type = TagValue(rq, TAG_SMS_TYPE, "GNR");
  return {{TAG_RESULT, "0"},
          {TAG_POSITION_CODE, std::to_string(position)},
          {TAG_CHECK_RESULT, std::to_string(check)},
          {TAG_SENT_CNT_MONTH, std::to_string(limits_.sent_this_month)},
          {TAG_SMS_LIMIT_CNT_PER_MONTH, std::to_string(limits_.per_month)},
          {TAG_SERVER_TIME, Now17().substr(0, 14)},
          {TAG_SMS_LIMIT_CNT_PER_DAY, std::to_string(limits_.per_day)},
          {TAG_MESSAGE, message},
          {TAG_URL_LINK, url_},
          {TAG_SMS_LIMIT_CNT_PER_1TIME, std::to_string(limits_.per_1time)},
          {TAG_SMS_TYPE, type.empty() ? "GNR" : type}};
}

std::optional<WireTags> SmsBehaviour::Answer(BehaviourContext& ctx) {
  const WireTags& rq = ctx.packet.tags;
  const int pos = ctx.position;
  const std::string position = std::to_string(pos);
  // Held until the answer is built. mu_ is not recursive, so the code below must not call the
  // public methods that lock it, such as AddToBox or Receive.
  std::lock_guard<std::mutex> lock(mu_);
  switch (ctx.packet.op) {
    case OP_CLICKTOSMS_CHECK:
      return CheckAnswer(rq, pos);
    case OP_CLICKTOSMS_BULK_CHECK: {
      int check = 0;
      if (auto it = checks_.find(OP_CLICKTOSMS_BULK_CHECK);
          it != checks_.end() && it->second.times != 0) {
        check = it->second.result;
        if (it->second.times > 0) --it->second.times;
      }
      return WireTags{{TAG_RESULT, "0"},
                      {TAG_POSITION_CODE, position},
                      {TAG_CHECK_RESULT, std::to_string(check)}};
    }
    case OP_CLICKTOSMS_BULK_SEND: {
      const std::vector<std::string> to = All(rq, TAG_RECV_PHONE);
      const std::string text = TagValue(rq, TAG_MESSAGE);
      const std::string when = Now17();
      deliveries_.push_back(to);
      WireTags out{{TAG_RESULT, "0"},
                   {TAG_POSITION_CODE, position},
                   {TAG_REQ_ID, TagValue(rq, TAG_REQ_ID)},
                   {TAG_MESSAGE, text},
                   {TAG_SEND_TIME, when},
                   {TAG_DATA_NUM, std::to_string(to.size())}};
      auto& box = boxes_[pos][kSent];
      // The answer keeps request order while the box ends up reversed: recipients A, B and C with
      // ids 5001 to 5003 are answered in that order but listed as 5003, 5002, 5001.
      for (const std::string& phone : to) {
        const int id = NextIdLocked();
        box.insert(box.begin(), {id, when, phone, text, 1});
        out.push_back({TAG_SEND_SMS_ID, std::to_string(id)});
        out.push_back({TAG_RECV_PHONE, phone});
        if (noti_delay_) {
          ctx.Later(*noti_delay_, OP_CLICKTOSMS_SEND_NOTI,
                    {{TAG_RESULT, "0"},
                     {TAG_POSITION_CODE, position},
                     {TAG_SMS_NOTI_FLAG, "1"},
                     {TAG_SMS_ID, std::to_string(id)},
                     {TAG_SMS_SEND_RESULT, std::to_string(noti_result_)}});
        }
      }
      return out;
    }
    case OP_CLICKTOSMS_RESERVE: {
      const std::vector<std::string> to = All(rq, TAG_RECV_PHONE);
      deliveries_.push_back(to);
      // Keeps year to minute: 20260305120000 is stored as 202603051200. A shorter or empty value
      // is kept as it is, since substr from 0 accepts any length.
      const std::string when = TagValue(rq, TAG_RESERVE_TIME).substr(0, 12);
      auto& box = boxes_[pos][kReserved];
      // The answer names just the first recipient's id, though each recipient gets a message of
      // their own. 0 marks that no id has been given yet, and is what goes out when the request
      // has no recipients.
      int first = 0;
      for (const std::string& phone : to) {
        const int id = NextIdLocked();
        if (first == 0) first = id;
        box.insert(box.begin(), {id, when, phone, TagValue(rq, TAG_MESSAGE), 1});
      }
      return WireTags{{TAG_RESULT, "0"},
                      {TAG_POSITION_CODE, position},
                      {TAG_RESERVE_SMS_ID, std::to_string(first)}};
    }
    default:
      break;
  }
  for (const BoxOps& b : kBoxOps) {
    auto& box = boxes_[pos][b.box];
    if (ctx.packet.op == b.list) {
      // Indexes in the request count from 1. With 5 messages, start 4 and count 10, from is 3 and
      // to is 5, so two rows go out with a total of 5; a start past the end gives no rows. Raising
      // start to at least 1 and count to at least 0 keeps a negative number from wrapping into a
      // huge size_t.
      const int start = std::max(1, TagNumber(rq, TAG_START_INDEX, 1));
      const int count = std::max(0, TagNumber(rq, TAG_ITEM_COUNT, 0));
      const std::size_t from = std::min(box.size(), static_cast<std::size_t>(start - 1));
      const std::size_t to = std::min(box.size(), from + static_cast<std::size_t>(count));
      WireTags out{{TAG_RESULT, "0"},
                   {TAG_POSITION_CODE, position},
                   {TAG_START_INDEX, std::to_string(start)},
                   {TAG_ITEM_COUNT, std::to_string(to - from)},
                   {TAG_ITEM_TOTAL_COUNT, std::to_string(box.size())},
                   {TAG_DATA_NUM, std::to_string(to - from)}};
      for (std::size_t i = from; i < to; ++i) AddRow(out, b.box, box[i]);
      return out;
    }
    if (ctx.packet.op == b.del) {
      const int id = TagNumber(rq, b.idTag, -1);
      const std::string phone = TagValue(rq, TAG_RECV_PHONE);
      // A reservation must match on id and recipient both, the other boxes on id alone. The search
      // stops at the first match, the one added last, and just that one is erased.
      auto it = std::find_if(box.begin(), box.end(), [&](const SmsBoxMessage& m) {
        return m.id == id && (b.box != kReserved || m.phone == phone);
      });
      const bool found = it != box.end();
      if (found) box.erase(it);
      WireTags out{{TAG_RESULT, found ? "0" : std::to_string(kResultNoSuchSms)},
                   {TAG_POSITION_CODE, position},
                   {b.idTag, std::to_string(id)}};
      if (b.box == kReserved) out.push_back({TAG_RECV_PHONE, phone});
      return out;
    }
  }
  return std::nullopt;
}

std::vector<std::string> SmsBehaviour::ScriptHelp() const {
  return {
      "sms-limits SENT PER_MONTH PER_DAY PER_1TIME   limits in every SMS check answer",
      "sms-check-result check|bulk-check RESULT [TIMES [MESSAGE]]   TAG_CHECK_RESULT refusal",
      "sms-url URL                      TAG_URL_LINK of every SMS check answer (\"\": none)",
      "sms-result-noti DELAY_MS [RESULT]   a send-result notice per delivered SMS (-1: none)",
      "sms-inbox POSITION ID FROM TEXT  a received SMS in the phone's received box",
  };
}

// Returns true for every command that starts with sms-, even a faulty one, and reports trouble
// through error; false means the words belong to no command here. Arguments are parsed before a
// setter is called, so a line with a bad number changes nothing.
bool SmsBehaviour::Script(const std::vector<std::string>& w, std::string& error) {
  if (w.empty() || w[0].rfind("sms-", 0) != 0) return false;
  auto ints = [&](std::size_t from, std::size_t n, int* out) {
    if (w.size() < from + n) {
      error = w[0] + ": too few arguments";
      return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!ScriptInt(w[from + i], out[i])) {
        error = w[0] + ": not a number: " + w[from + i];
        return false;
      }
    }
    return true;
  };
  const std::string& cmd = w[0];
  int v[4] = {};
  if (cmd == "sms-limits") {
    if (!ints(1, 4, v)) return true;
    SetLimits({v[0], v[1], v[2], v[3]});
  } else if (cmd == "sms-check-result") {
    if (w.size() < 3 || (w[1] != "check" && w[1] != "bulk-check")) {
      error = "sms-check-result check|bulk-check RESULT [TIMES [MESSAGE]]";
      return true;
    }
    // Default of TIMES, no limit, set before the parse so that a fourth word, if given, overwrites
    // it.
    v[1] = -1;
    if (!ints(2, 1, v) || (w.size() > 3 && !ints(3, 1, v + 1))) return true;
    SetCheckResult(w[1] == "check" ? OP_CLICKTOSMS_CHECK : OP_CLICKTOSMS_BULK_CHECK, v[0], v[1],
                   w.size() > 4 ? plat::Utf8ToAnsi(w[4]) : "");
  } else if (cmd == "sms-url") {
    SetUrlLink(w.size() > 1 ? w[1] : "");
  } else if (cmd == "sms-result-noti") {
    v[1] = 1;
    if (!ints(1, 1, v) || (w.size() > 2 && !ints(2, 1, v + 1))) return true;
    SetResultNotices(
        v[0] < 0 ? std::nullopt
                 : std::optional<std::chrono::milliseconds>(std::chrono::milliseconds(v[0])),
        v[1]);
  } else if (cmd == "sms-inbox") {
    if (!ints(1, 2, v) || w.size() < 5) {
      // ints may already have explained the failure; the usage text is for when the numbers were
      // fine and only words are missing.
      if (error.empty()) error = "sms-inbox POSITION ID FROM TEXT";
      return true;
    }
    AddToBox(v[0], kReceived, {v[1], Now17(), w[3], plat::Utf8ToAnsi(w[4]), 1});
  } else {
    error = "unknown command " + cmd;
  }
  return true;
}

}  // namespace sim
