/*
 * Plays the voice side of the gateway: the voice box, the sending of voice messages and spoken
 * previews of text. Answer locks, lets AnswerNow work out the reply and holds it back if a delay
 * is set for that operation. Replies point at audio by URL, and the handlers that WebRoutes
 * registers serve it, by time from vbox_ and by name from files_. WebRoutes has to run first,
 * since before it these URLs are a bare path with no host. AnswerNow, VoiceMessagePacket and
 * WebBase expect mu_ to be held by their caller.
 */
#include "sim/gateway/voice_behaviour.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/base/codepage.h"
#include "protocol/codes.h"
#include "protocol/record.h"
#include "sim/gateway/default_answers.h"
#include "sim/gateway/gateway_peer.h"
#include "sim/gateway/voice_tone.h"

namespace sim {
namespace {

using namespace vonaril;  // OP_* and TAG_*

constexpr char kLinkerPath[] = "/pcphone/VoiceMessageLinker";
constexpr char kFilePrefix[] = "/voicefile/";
// Result of a delete whose item the gateway does not hold.
constexpr int kResultNoSuchItem = 51;

std::string Position(const BehaviourContext& ctx) { return std::to_string(ctx.position); }

// The local time as the gateway writes it: 14 digits and 6 zeros.
std::string Now20() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string(buf) + "000000";
}

int ServiceType(int op) {
  switch (op) {
    case OP_VOICEMSG_TTS:
      return 1;
    case OP_VOICEMSG_RECORD:
      return 2;
    default:
      return 3;
  }
}

VoiceBoxMessage Message(std::string time, std::string caller, int seconds, bool read) {
  return {std::move(time), std::move(caller), seconds, read, ToneFile(kToneAdpcm, seconds)};
}

}  // namespace

// The box starts with one unread and one read message, which stay until they are deleted, cleared
// or replaced through SetVoiceBox.
VoiceBehaviour::VoiceBehaviour()
    : vbox_{Message("20261201093000000000", "0212345678", 2, false),
            Message("20261202141500000000", "01055556666", 3, true)} {}

std::optional<WireTags> VoiceBehaviour::Answer(BehaviourContext& ctx) {
  std::lock_guard<std::mutex> lock(mu_);
  // The work is done before the delay is looked up, so a delayed deletion or send changes the
  // state at once and just its answer is late.
  std::optional<WireTags> answer = AnswerNow(ctx);
  for (const auto& [op, delay] : delays_) {
    // A delay of 0 counts as none, which lets SetAnswerDelay undo an earlier one.
    if (op != ctx.packet.op || !answer || delay.count() == 0) continue;
    ctx.AnswerLater(delay, *answer);
    return WireTags{};  // answered later
  }
  return answer;
}

std::optional<WireTags> VoiceBehaviour::AnswerNow(BehaviourContext& ctx) {
  const WireTags& rq = ctx.packet.tags;
  const int op = ctx.packet.op;
  switch (op) {
    case OP_VMS_LIST: {
      const std::string since = TagValue(rq, TAG_UPDATE_TIME);
      std::vector<WireTags> rows;
      for (const VoiceBoxMessage& m : vbox_) {
        // Times are digits from the largest unit down, so text order is time order. A since of
        // 20261202 skips a message of 20261201093000000000 and keeps 20261202141500000000; an
        // empty one keeps everything.
        if (m.time < since) continue;
        // Without a scripted URL each row has the same linker address; ServeLinker tells the
        // messages apart by the time parameter of the request.
        rows.push_back({{TAG_SEND_TIME, m.time},
                        {TAG_SEND_PHONE, m.caller},
                        {TAG_PLAY_TIME, std::to_string(m.play_seconds)},
                        {TAG_URL_VOICE, row_url_ ? *row_url_ : WebBase() + kLinkerPath},
                        {TAG_DATA_CHECK, m.read ? "Y" : "N"}});
      }
      return DefaultAnswer(op, rq, rows);
    }
    case OP_VMS_DEL: {
      const std::string time = TagValue(rq, TAG_SEND_TIME);
      auto it = std::find_if(vbox_.begin(), vbox_.end(),
                             [&](const VoiceBoxMessage& m) { return m.time == time; });
      const bool found = it != vbox_.end();
      if (found) vbox_.erase(it);
      return WireTags{{TAG_RESULT, found ? "0" : std::to_string(kResultNoSuchItem)},
                      {TAG_POSITION_CODE, Position(ctx)},
                      {TAG_SEND_TIME, time}};
    }
    case OP_VOICEMSG_CHECK: {
      // With a limit of 10 and 8 sent, a count of 2 gives 10 and is allowed, while 3 gives 11 and
      // check result 1. A count of 0 or less is never over, whatever has been sent.
      const int count = TagNumber(rq, TAG_VOICEMSG_COUNT);
      // Check result 1: the month's limit would be passed.
      const bool over = count > 0 && sent_ + count > limit_;
      return WireTags{{TAG_RESULT, "0"},
                      {TAG_POSITION_CODE, Position(ctx)},
                      {TAG_CHECK_RESULT, over ? "1" : "0"},
                      {TAG_SENT_CNT_MONTH, std::to_string(sent_)},
                      {TAG_VOICEMSG_LIMIT_CNT_PER_MONTH, std::to_string(limit_)}};
    }
    case OP_VOICEMSG_TTS:
    case OP_VOICEMSG_RECORD:
    case OP_VOICEMSG_POLL:
      return VoiceMessagePacket(ctx);
    case OP_VOICEMSG_LIST: {
      std::vector<WireTags> rows;
      for (const ReceivedVoiceMessage& m : received_) {
        // There is a first packet in every entry, because VoiceMessagePacket stores one before it
        // moves the message into received_.
        const WireTags& first = m.packets.front();
        rows.push_back({{TAG_VOICEMSG_ID, std::to_string(m.id)},
                        {TAG_VOICEMSG_SERVICE_TYPE, std::to_string(m.type)},
                        {TAG_VOICEMSG_TITLE, m.title},
                        {TAG_SEND_TIME, Now20()},
                        {TAG_DATA_CHECK, "N"},
                        {TAG_IS_RESERVE, TagValue(first, TAG_IS_RESERVE, "N")},
                        {TAG_RESERVE_TIME, TagValue(first, TAG_RESERVE_TIME)},
                        {TAG_SEND_TRY, "Y"},
                        {TAG_UPDATE_TIME, Now20()}});
      }
      return DefaultAnswer(op, rq, rows);
    }
    case OP_VOICEMSG_DEL: {
      const int id = TagNumber(rq, TAG_VOICEMSG_ID);
      auto it = std::find_if(received_.begin(), received_.end(),
                             [&](const ReceivedVoiceMessage& m) { return m.id == id; });
      const bool found = it != received_.end();
      if (found) received_.erase(it);
      return WireTags{{TAG_RESULT, found ? "0" : std::to_string(kResultNoSuchItem)},
                      {TAG_POSITION_CODE, Position(ctx)},
                      {TAG_VOICEMSG_ID, std::to_string(id)}};
    }
    case OP_TTS_PRE_LISTENING: {
      const std::string text = TagValue(rq, TAG_TTS_MSG);
      // The counter gives each preview a new name, so an earlier URL keeps its own audio.
      const std::string name = "prelisten-" + std::to_string(++prelisten_count_) +
                               (prelisten_codec_ == kToneAlaw ? ".g.711a" : ".vox");
      // About a second of speech per 20 bytes of text.
      const double seconds = std::min(10.0, 1.0 + static_cast<double>(text.size()) / 20.0);
      // Text of 60 bytes gives 1 + 60 / 20 = 4 seconds; from 180 bytes on it is 10. The entry is
      // added directly because AddFile would lock mu_ again. The fault is copied in here, so a
      // later SetPrelistenFault leaves this file as it is.
      files_.emplace_back(name,
                          VoiceFile{ToneFile(prelisten_codec_, seconds), prelisten_fault_, {}});
      return WireTags{{TAG_RESULT, "0"},
                      {TAG_POSITION_CODE, Position(ctx)},
                      {TAG_URL_VOXFILE, WebBase() + kFilePrefix + name}};
    }
    default:
      return std::nullopt;
  }
}

// Joins the packets of one voice message, recognised by connection and sequence number, and
// finishes it at the last. building_ and building_keys_ run in parallel: an index means the same
// message in both, so they must grow and shrink together.
WireTags VoiceBehaviour::VoiceMessagePacket(BehaviourContext& ctx) {
  const WireTags& rq = ctx.packet.tags;
  const std::pair<int, int> key{ctx.connection, ctx.packet.seq};
  auto at = std::find(building_keys_.begin(), building_keys_.end(), key);
  if (at == building_keys_.end()) {
    building_keys_.push_back(key);
    ReceivedVoiceMessage m;
    // Operation, type and title come from the first packet alone; later ones add their tags and
    // recipients.
    m.op = ctx.packet.op;
    m.type = ServiceType(m.op);
    m.title = TagValue(rq, TAG_VOICEMSG_TITLE);
    building_.push_back(std::move(m));
    // push_back may have moved the storage, so the iterator found above is taken anew.
    at = building_keys_.end() - 1;
  }
  const std::size_t index = static_cast<std::size_t>(at - building_keys_.begin());
  ReceivedVoiceMessage& m = building_[index];
  m.packets.push_back(rq);
  for (const WireTag& t : rq)
    if (t.code == TAG_RECV_PHONE) m.recipients.push_back(t.value);
  // The first tag is the continuation mark: "1" while more packets follow.
  const bool last = rq.empty() || rq.front().code != TAG_RESULT || rq.front().value != "1";
  // Packets marked 1, 1, 0 make one message that is completed at the third. A packet that is empty
  // or does not begin with the mark counts as last, so a single unmarked packet is a whole
  // message.
  if (last) {
    m.id = next_id_++;
    // Counts recipients, not messages, against the month's limit: one message to three phones adds
    // 3.
    sent_ += static_cast<int>(m.recipients.size());
    // This notice carries the new id, which the packet's own answer lacks. It has to be built
    // before the move below, while m still owns its title.
    ctx.Later(complete_delay_, OP_VOICEMSG_COMPLETE_NOTI,
              {{TAG_RESULT, "0"},
               {TAG_POSITION_CODE, Position(ctx)},
               {TAG_VOICEMSG_ID, std::to_string(m.id)},
               {TAG_VOICEMSG_TITLE, m.title}});
    // Move first, then erase: m refers to an element of building_. Both erasures take the same
    // position to keep the two lists in step.
    received_.push_back(std::move(m));
    building_.erase(building_.begin() + static_cast<std::ptrdiff_t>(index));
    building_keys_.erase(at);
  }
  return {{TAG_RESULT, "0"}, {TAG_POSITION_CODE, Position(ctx)}};
}

void VoiceBehaviour::WebRoutes(WebListener& http) {
  {
    // The lock ends before the routes are registered, so mu_ is not held while the listener is
    // called. The handlers capture this, so the behaviour must live as long as they can be called.
    std::lock_guard<std::mutex> lock(mu_);
    web_ = &http;
  }
  http.Route("GET", kLinkerPath, [this](const WebRequest& r) { return ServeLinker(r); });
  http.Route("GET", std::string(kFilePrefix) + ".+",
             [this](const WebRequest& r) { return ServeFile(r); });
}

WebAnswer VoiceBehaviour::ServeLinker(const WebRequest& r) const {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string time = r.Param("time");
  for (const VoiceBoxMessage& m : vbox_)
    if (m.time == time) return WebAnswer{200, "application/octet-stream", m.audio, {}};
  return WebAnswer{404, "text/plain", "no such voice message", {}};
}

WebAnswer VoiceBehaviour::ServeFile(const WebRequest& r) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Counts requests rather than successes: unknown names and files with a fault wake
  // WaitFilesServed too.
  ++files_served_;
  served_cv_.notify_all();
  const std::string name = r.path.substr(std::string_view(kFilePrefix).size());
  auto it =
      std::find_if(files_.begin(), files_.end(), [&](const auto& f) { return f.first == name; });
  if (it == files_.end()) return WebAnswer{404, "text/plain", "no such file", {}};
  const VoiceFile& f = it->second;
  WebAnswer a{200, "application/octet-stream", f.bytes, {}};
  switch (f.fault) {
    case VoiceFileFault::kNone:
      break;
    case VoiceFileFault::kNotFound:
      return WebAnswer{404, "text/plain", "not found", {}};
    case VoiceFileFault::kShortBody:
    case VoiceFileFault::kStall:
      // Both faults cut the body at half, so 1001 bytes are cut after 500; the stall flag alone
      // tells them apart.
      a.cut_body = true;
      a.cut_after = f.bytes.size() / 2;
      a.stall = f.fault == VoiceFileFault::kStall;
      break;
    case VoiceFileFault::kRedirect:
      return WebAnswer{302, "text/plain", "moved", {{"Location", f.location}}};
  }
  return a;
}

void VoiceBehaviour::SetVoiceBox(std::vector<VoiceBoxMessage> messages) {
  std::lock_guard<std::mutex> lock(mu_);
  vbox_ = std::move(messages);
}

std::vector<VoiceBoxMessage> VoiceBehaviour::VoiceBox() const {
  std::lock_guard<std::mutex> lock(mu_);
  return vbox_;
}

void VoiceBehaviour::SetRowVoiceUrl(std::optional<std::string> url) {
  std::lock_guard<std::mutex> lock(mu_);
  row_url_ = std::move(url);
}

std::string VoiceBehaviour::WebBase() const { return web_ ? web_->BaseUrl() : std::string(); }

std::string VoiceBehaviour::LinkerUrl() const {
  std::lock_guard<std::mutex> lock(mu_);
  return WebBase() + kLinkerPath;
}

// Replaces a file of the same name, so a URL already handed out can be made to serve something
// else.
void VoiceBehaviour::AddFile(const std::string& name, VoiceFile file) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it =
      std::find_if(files_.begin(), files_.end(), [&](const auto& f) { return f.first == name; });
  if (it != files_.end()) {
    it->second = std::move(file);
  } else {
    files_.emplace_back(name, std::move(file));
  }
}

std::string VoiceBehaviour::FileUrl(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mu_);
  return WebBase() + kFilePrefix + name;
}

void VoiceBehaviour::SetLimit(int limitPerMonth, int sentThisMonth) {
  std::lock_guard<std::mutex> lock(mu_);
  limit_ = limitPerMonth;
  sent_ = sentThisMonth;
}

void VoiceBehaviour::SetCompleteDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mu_);
  complete_delay_ = delay;
}

void VoiceBehaviour::SetAnswerDelay(int op, std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mu_);
  // Updating in place keeps one entry per operation, so Answer cannot meet an older delay first.
  for (auto& d : delays_) {
    if (d.first == op) {
      d.second = delay;
      return;
    }
  }
  delays_.emplace_back(op, delay);
}

void VoiceBehaviour::SetPrelistenCodec(int codec) {
  std::lock_guard<std::mutex> lock(mu_);
  prelisten_codec_ = codec;
}

void VoiceBehaviour::SetPrelistenFault(VoiceFileFault fault) {
  std::lock_guard<std::mutex> lock(mu_);
  prelisten_fault_ = fault;
}

// count is the total since construction, not since this call. The wait releases mu_, without which
// ServeFile could not raise the number; a total already reached returns true at once, and a
// timeout short of it returns false.
bool VoiceBehaviour::WaitFilesServed(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return served_cv_.wait_for(lock, timeout, [&] { return files_served_ >= count; });
}

std::vector<ReceivedVoiceMessage> VoiceBehaviour::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_;
}

std::vector<std::string> VoiceBehaviour::ScriptHelp() const {
  return {
      "vbox TIME CALLER SECONDS [read]  a voice-box message (20-digit TIME)",
      "vbox-clear                       no voice-box messages",
      "voicefile NAME CODEC SECONDS [notfound|short|stall|redirect URL]",
      "                                 GET /voicefile/NAME: a tone, CODEC 1 ADPCM,",
      "                                 2 mu-law, 3 A-law",
      "voicemsg-limit LIMIT SENT        the month's voice-message limit",
      "prelisten-codec 1|3              previews in ADPCM or A-law (default 3)",
  };
}

// Returns false for an empty line or an unknown command, and true for its own commands even when
// error is set. No lock spans the whole method, because AddFile and the setters lock mu_
// themselves.
bool VoiceBehaviour::Script(const std::vector<std::string>& w, std::string& error) {
  if (w.empty()) return false;
  const std::string& cmd = w[0];
  // Reads w[i] without a length check, so need must come first, as it does in each condition
  // below.
  auto number = [&](std::size_t i, int& out) {
    if (ScriptInt(w[i], out)) return true;
    error = cmd + ": not a number: " + w[i];
    return false;
  };
  auto need = [&](std::size_t n) {
    if (w.size() >= n) return true;
    error = cmd + ": missing arguments";
    return false;
  };
  int a = 0, b = 0;
  if (cmd == "vbox") {
    if (!need(4) || !number(3, a)) return true;
    // The list compares times as text and deletion matches them exactly, so a message has to carry
    // the full width.
    if (w[1].size() != 20) {
      error = "vbox: TIME must have 20 digits";
      return true;
    }
    std::lock_guard<std::mutex> lock(mu_);
    vbox_.push_back(Message(w[1], plat::Utf8ToAnsi(w[2]), a, w.size() > 4 && w[4] == "read"));
  } else if (cmd == "vbox-clear") {
    std::lock_guard<std::mutex> lock(mu_);
    vbox_.clear();
  } else if (cmd == "voicefile") {
    if (!need(4) || !number(2, a) || !number(3, b)) return true;
    VoiceFile f{ToneFile(a, b), VoiceFileFault::kNone, {}};
    if (w.size() > 4) {
      const std::string& fault = w[4];
      if (fault == "notfound") {
        f.fault = VoiceFileFault::kNotFound;
      } else if (fault == "short") {
        f.fault = VoiceFileFault::kShortBody;
      } else if (fault == "stall") {
        f.fault = VoiceFileFault::kStall;
      } else if (fault == "redirect" && w.size() > 5) {
        f.fault = VoiceFileFault::kRedirect;
        f.location = w[5];
      } else {
        error = "voicefile: unknown fault " + fault;
        return true;
      }
    }
    AddFile(w[1], std::move(f));
  } else if (cmd == "voicemsg-limit") {
    if (!need(3) || !number(1, a) || !number(2, b)) return true;
    SetLimit(a, b);
  } else if (cmd == "prelisten-codec") {
    if (!need(2) || !number(1, a)) return true;
    SetPrelistenCodec(a);
  } else {
    return false;
  }
  return true;
}

}  // namespace sim
