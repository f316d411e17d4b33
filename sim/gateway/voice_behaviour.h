// The gateway's voice services: the voice box (list, delete, the voice files
// behind it) and voice messages (limit check, TTS / record / poll sends in
// packets of 30 recipients, list, delete, preview of a TTS text, completion
// notice), and the web host's voice files with the faults that a download
// must survive.
//
// Multi-packet sends: the gateway answers every packet of a voice message on
// its own, under the request's sequence number (TAG_RESULT 0 and the
// position), as it does for every request (see wire.h); the message is taken
// when its last packet (TAG_RESULT "0" first) has arrived, and
// OP_VOICEMSG_COMPLETE_NOTI follows CompleteDelay later.
//
// Web routes (HTTP, the peer's web host):
//   GET /pcphone/VoiceMessageLinker?pid=P&voicemessagetype=2&time=T
//       the voice-box message of call time T (Dialogic ADPCM), else 404
//   GET /voicefile/NAME   a named file, or its fault (VoiceFileFault)
// The requests, headers included, are in the web host's record
// (WebListener::Requests).
//
// Threads: see gateway_behaviour.h. Every public method takes the
// behaviour's lock; the web handlers too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/gateway/gateway_behaviour.h"

namespace sim {

struct VoiceBoxMessage {
  std::string time;  // 20 digits, the message's key
  std::string caller;
  int play_seconds = 0;
  bool read = false;
  std::string audio;  // Dialogic ADPCM
};

enum class VoiceFileFault {
  kNone,
  kNotFound,   // 404
  kShortBody,  // half the body under the whole body's length, then closed
  kStall,      // half the body, then not another byte
  kRedirect,   // 302 to `location`
};

struct VoiceFile {
  std::string bytes;
  VoiceFileFault fault = VoiceFileFault::kNone;
  std::string location;  // kRedirect
};

// One voice message as the gateway took it.
struct ReceivedVoiceMessage {
  int id = 0;
  int op = 0;    // OP_VOICEMSG_TTS, _RECORD or _POLL
  int type = 0;  // TAG_VOICEMSG_SERVICE_TYPE: 1 TTS, 2 record, 3 poll
  std::vector<WireTags> packets;
  std::vector<std::string> recipients;
  std::string title;
};

class VoiceBehaviour : public GatewayBehaviour {
 public:
  // Two voice-box messages of 2 and 3 seconds; a monthly limit of 100.
  VoiceBehaviour();

  std::optional<WireTags> Answer(BehaviourContext& ctx) override;
  bool Script(const std::vector<std::string>& words, std::string& error) override;
  std::vector<std::string> ScriptHelp() const override;
  void WebRoutes(WebListener& http) override;

  // Voice box.
  void SetVoiceBox(std::vector<VoiceBoxMessage> messages);
  std::vector<VoiceBoxMessage> VoiceBox() const;
  // TAG_URL_VOICE of the list rows; nullopt: the linker of this web host.
  void SetRowVoiceUrl(std::optional<std::string> url);
  std::string LinkerUrl() const;

  // Web host files.
  void AddFile(const std::string& name, VoiceFile file);
  std::string FileUrl(const std::string& name) const;

  // Voice messages.
  void SetLimit(int limitPerMonth, int sentThisMonth);
  void SetCompleteDelay(std::chrono::milliseconds delay);
  // Answers of op go out this long after their request (0: at once).
  void SetAnswerDelay(int op, std::chrono::milliseconds delay);
  // The codec of the previews (1 ADPCM, 3 A-law: the address ends "g.711a").
  void SetPrelistenCodec(int codec);
  // The fault of the previews made from now on (kNone: whole files).
  void SetPrelistenFault(VoiceFileFault fault);
  // Waits until `count` voice file requests (of any file) have been answered
  // or begun to be; true when they were.
  bool WaitFilesServed(std::size_t count, std::chrono::milliseconds timeout) const;
  std::vector<ReceivedVoiceMessage> Received() const;

 private:
  std::optional<WireTags> AnswerNow(BehaviourContext& ctx);
  WireTags VoiceMessagePacket(BehaviourContext& ctx);
  WebAnswer ServeLinker(const WebRequest& r) const;
  WebAnswer ServeFile(const WebRequest& r) const;

  std::string WebBase() const;  // "http://address:port" of the web host

  mutable std::mutex mu_;
  const WebListener* web_ = nullptr;  // set once, before the web host starts
  std::vector<VoiceBoxMessage> vbox_;
  std::optional<std::string> row_url_;
  std::vector<std::pair<std::string, VoiceFile>> files_;
  int limit_ = 100, sent_ = 0;
  std::chrono::milliseconds complete_delay_{200};
  std::vector<std::pair<int, std::chrono::milliseconds>> delays_;
  int prelisten_codec_ = 3;
  VoiceFileFault prelisten_fault_ = VoiceFileFault::kNone;
  mutable std::size_t files_served_ = 0;
  mutable std::condition_variable served_cv_;
  int prelisten_count_ = 0;
  int next_id_ = 5001;
  std::vector<ReceivedVoiceMessage> received_;
  // Messages whose last packet has not arrived, by (connection, sequence).
  std::vector<ReceivedVoiceMessage> building_;
  std::vector<std::pair<int, int>> building_keys_;
};

}  // namespace sim
