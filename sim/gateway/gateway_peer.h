// sim::GatewayPeer: the operator's PC-phone gateway and its web host, for
// tests (started in-process) and for the zav-gwpeer program.
//
// What it serves, all on one loopback address:
// - the gateway protocol on ports 9326..9332 (every port accepts, one session
//   per connection);
// - the web host on 43212 (sim::WebPeer): the gateway-address lookup naming
//   this address, pages under /pcphoneweb/, voice files under /voice/ served
//   from memory;
// - HTTPS on 8443 with a test certificate made at Start(): the client login
//   /pcphone/clientLogin.jsp. CaFile() is what a client must trust.
//
// Behaviour. Session requests are answered as the gateway does: partner
// authentication checks code and password; the login checks id, id type and
// password (for id types 0 and 3 the password is the token that the HTTPS
// client login hands out); the phone list, position select, identity check,
// public-address query, relogin and logout work on the scripted accounts and
// phones. Every other request is checked for a known session and answered
// with result 0 and the tags of its response record (see default_answers.h)
// until a script says otherwise. Answers go out under the request's sequence
// number, cut into continuation packets when longer than the answer limit.
//
// Result codes of the gateway's own refusals are the kResult* constants
// below; none of them is 1, which the client would read as a continuation.
//
// Ownership and threads: the peer owns its listening sockets, one acceptor
// thread, one reader thread per connection, one timer thread (heartbeats and
// delayed pushes) and the web peer with its threads. Stop() (also run by the
// destructor) closes every socket and joins every thread; a stopped peer may
// not be started again. Every scripting, push and inspection method may be
// called from any thread at any time (SetObserver only before Start). The
// observer runs on the reader, timer or calling thread that moved the bytes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/gateway/gateway_behaviour.h"
#include "sim/gateway/wire.h"
#include "sim/web/web_peer.h"

namespace sim {

inline constexpr int kGatewayFirstPort = 9326;
inline constexpr int kGatewayPortCount = 7;
inline constexpr char kClientLoginPath[] = "/pcphone/clientLogin.jsp";

// Results of the gateway's own refusals.
inline constexpr int kResultBadPartner = 11;       // unknown partner code or wrong password
inline constexpr int kResultNoPartnerAuth = 12;    // login before partner authentication
inline constexpr int kResultUnknownUser = 21;      // no account with that id
inline constexpr int kResultBadPassword = 22;      // wrong password or token
inline constexpr int kResultBadIdType = 23;        // the account has another login id type
inline constexpr int kResultBadSession = 31;       // no such session (or not on this connection)
inline constexpr int kResultUnknownPosition = 41;  // the account has no such phone

// TAG_PARTNER_AUTH_RESULT of a refused partner.
inline constexpr char kPartnerRefused[] = "9001";

struct GatewayPartner {
  std::string code;
  std::string password;
  std::string status = "0000";  // "0000" regular, "0001" library
  std::string description = "OK";
};

struct GatewayAccount {
  std::string id;
  int id_type = 1;       // TAG_USERID_TYPE, 0..3
  std::string password;  // checked by OP_LOGIN (types 1, 2) or the client login (0, 3)
  std::string token;     // handed out by the client login; empty: one is made up
  // Values of the login answer; empty or 0: made up at the first login.
  int entry_id = 0;
  bool united_id = false;
  std::string encoded_sid, app_uid, app_sid, app_key, app_did, operator_did;
};

// One line of the user's phone list, with every field of its list row.
struct GatewayPhone {
  int position = 0;
  std::string name, phone;
  int price_code = 1;
  bool use_civil_url = false;
  std::string civilities, url_civil;
  bool call_log_server_save = false;
  int sms_cnt = 0;
  bool sendsms_save = false, init_page = false, international_call = false;
  std::string ld_saupja;
  bool use_key_number = false, use_carrier = false, permit_cid = false;
  std::string keyphone_ext_num;
  bool event_expire_noti = false;
  int user_status = 1;                  // answered by OP_USERPOS_SEL
  std::vector<std::string> identities;  // PCs allowed by OP_MACADDR_CHECK; empty: any
};

// The row tags of a phone, in list order, and setting a field by its tag (for
// scripts). SetPhoneField returns false for a tag that is no phone field.
WireTags PhoneRowTags(const GatewayPhone& phone);
bool SetPhoneField(GatewayPhone& phone, int tag, const std::string& value);

// What the gateway does instead of its normal answer to an operation.
enum class Fault {
  kNoAnswer,        // take the request, answer nothing
  kCloseMidAnswer,  // send the first half of the answer, then close
  kClose,           // close without answering
  kGarbage,         // answer with kGarbageBytes
  kTagsPastEnd,     // answer with TagsPastEndPacket
};

enum class Silence {
  kNone,
  kNoAnswers,  // requests are recorded but not answered; pushes continue
  kAll,        // nothing at all is sent, heartbeats included
};

// Replaces or adds answer tags of an operation (first tag of each code), and
// for list answers optionally replaces the rows (each row begins with its
// row-start tag).
struct AnswerScript {
  WireTags tags;
  std::optional<std::vector<WireTags>> rows;
};

struct ReceivedPacket {
  int connection = 0;  // 1, 2, ... in accept order
  std::string raw;     // the bytes as received
  int op = -1;         // -1: bytes that could not be framed
  int seq = 0;
  std::string body;
  WireTags tags;
  bool tags_ok = true;
  std::chrono::steady_clock::time_point at{};  // when it was recorded
};

struct PeerTraffic {
  enum Kind { kReceived, kSent, kOpened, kClosed, kWeb };
  Kind kind;
  int connection = 0;
  std::string_view bytes;  // the packet, or what the note says
};

struct GatewayPeerOptions {
  int first_port = kGatewayFirstPort;
  int port_count = kGatewayPortCount;
  int http_port = kWebPeerHttpPort;
  int https_port = kWebPeerHttpsPort;
  bool web = true;  // serve the web host and HTTPS as well
  // Folder for the test certificate; empty: a fresh private one under the
  // temporary folder, removed with the peer.
  std::string cert_dir;
};

class GatewayPeer {
 public:
  explicit GatewayPeer(std::string address, GatewayPeerOptions options = {});
  ~GatewayPeer();
  GatewayPeer(const GatewayPeer&) = delete;
  GatewayPeer& operator=(const GatewayPeer&) = delete;

  // Binds every port and starts serving; false (nothing left running) when a
  // port cannot be bound or the certificate cannot be made.
  bool Start();
  void Stop();

  const std::string& address() const { return address_; }
  // The authority the HTTPS listener's certificate chains to.
  std::string CaFile() const;
  WebPeer* Web() { return web_.get(); }

  // ---- Script -----------------------------------------------------------
  void AddPartner(GatewayPartner partner);
  void AddAccount(GatewayAccount account);
  // Appends a phone to the account's list (replacing one with its position).
  void AddPhone(const std::string& accountId, GatewayPhone phone);
  void SetIdentities(int position, std::vector<std::string> identities);

  // Answer the next `times` requests of op (all when negative) with result.
  void Refuse(int op, int result, int times = -1);
  void SetFault(int op, Fault fault, int times = -1);
  void ScriptAnswer(int op, AnswerScript script);
  void ClearScripts();  // refusals, faults and answer scripts
  void SetSilence(Silence silence);
  void SetMaxAnswerBody(int bytes);
  // The address OP_PUBLICIP_GET reports; empty: the client's as seen.
  void SetPublicAddress(std::string address);

  // The client login answers with this result instead of checking ("500");
  // empty: check. SetClientLoginReply replaces the whole reply text.
  void RefuseClientLogin(std::string result);
  void SetClientLoginReply(std::optional<std::string> reply);

  void AddVoiceFile(const std::string& name, std::string bytes);  // GET /voice/<name>
  void SetPage(const std::string& path, std::string html);        // under /pcphoneweb/

  // ---- Pushes (sequence 000) ---------------------------------------------
  // Heartbeats to every connection every `seconds` (0 stops them).
  void SetHeartbeat(int seconds, std::string body = kHeartbeatBody);
  // To every logged-in connection (connection 0) or to one; returns how many
  // connections it went to.
  int Push(int op, const WireTags& tags, int connection = 0);
  int PushLogoutNoti(const std::string& reason, int result = 0, int connection = 0);
  // Raw bytes to every open connection (0) or to one.
  int PushRaw(std::string_view bytes, int connection = 0);
  // After every successful login, push op with tags `delay` later.
  void AddLoginPush(std::chrono::milliseconds delay, int op, WireTags tags);
  // Closes every connection (0) or one.
  void Disconnect(int connection = 0);
  // Resets every connection (0) or one: the client's next read after what it
  // has already received fails with a connection reset.
  void Reset(int connection = 0);

  // ---- Feature behaviours (gateway_behaviour.h) ----------------------------
  // The peer's behaviour of type T, or null.
  template <class T>
  T* Behaviour() {
    for (const auto& b : behaviours_)
      if (auto* t = dynamic_cast<T*>(b.get())) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<GatewayBehaviour>>& Behaviours() const { return behaviours_; }

  // ---- Record -------------------------------------------------------------
  std::vector<ReceivedPacket> Packets() const;
  std::size_t PacketCount() const;
  void ClearPackets();
  // The first packet of op at index `from` or later, waiting for it.
  std::optional<ReceivedPacket> WaitForPacket(int op, std::chrono::milliseconds timeout,
                                              std::size_t from = 0);
  int ConnectionCount() const;  // accepted so far
  int OpenConnectionCount() const;
  bool WaitForConnections(int count, std::chrono::milliseconds timeout);
  bool WaitForOpenConnections(int count, std::chrono::milliseconds timeout);

  void SetObserver(std::function<void(const PeerTraffic&)> observer);

 private:
  struct Connection;
  struct Session;
  struct OpScript;

  void AcceptLoop();
  void ReadLoop(const std::shared_ptr<Connection>& c);
  void TimerLoop();
  void HandlePacket(const std::shared_ptr<Connection>& c, const ReceivedPacket& p);
  std::optional<WireTags> Behave(Connection& c, const ReceivedPacket& p);
  WireTags DefaultAnswerFor(Connection& c, const ReceivedPacket& p);
  bool SendBytes(Connection& c, std::string_view bytes);
  void Close(Connection& c);
  void ResetConnection(Connection& c);
  std::vector<std::shared_ptr<Connection>> Targets(int connection, bool loggedInOnly) const;
  void Notify(PeerTraffic::Kind kind, int connection, std::string_view bytes);
  void SetupWeb();
  WebAnswer ClientLogin(const WebRequest& r);
  void Record(ReceivedPacket p);

  const std::string address_;
  const GatewayPeerOptions options_;
  std::unique_ptr<WebPeer> web_;
  std::string cert_dir_;
  bool own_cert_dir_ = false;
  std::string ca_file_;

  std::vector<int> listeners_;
  int wake_[2] = {-1, -1};
  std::thread acceptor_, timer_;
  bool started_ = false, stopped_ = false;
  std::function<void(const PeerTraffic&)> observer_;

  mutable std::mutex mu_;
  std::condition_variable changed_;  // packets recorded, connections, timer work
  bool stopping_ = false;
  std::vector<std::shared_ptr<Connection>> connections_;
  struct Reader {
    std::shared_ptr<Connection> connection;
    std::thread thread;
  };
  std::vector<Reader> readers_;
  int next_connection_ = 1;
  std::vector<ReceivedPacket> packets_;

  std::map<std::string, GatewayPartner> partners_;
  std::vector<GatewayAccount> accounts_;
  std::map<std::string, std::vector<GatewayPhone>> phones_;   // by account id
  std::map<std::string, std::shared_ptr<Session>> sessions_;  // by session id
  std::map<int, std::unique_ptr<OpScript>> scripts_;
  Silence silence_ = Silence::kNone;
  int max_answer_body_ = kMaxAnswerBody;
  std::string public_address_;
  std::string client_login_refusal_;
  std::optional<std::string> client_login_reply_;
  std::map<std::string, std::string> voice_files_, pages_;
  int session_counter_ = 0;

  int heartbeat_seconds_ = 0;
  std::string heartbeat_body_ = kHeartbeatBody;
  std::chrono::steady_clock::time_point next_heartbeat_;
  struct LoginPush {
    std::chrono::milliseconds delay;
    int op;
    WireTags tags;
  };
  std::vector<LoginPush> login_pushes_;
  std::vector<std::unique_ptr<GatewayBehaviour>> behaviours_;
  struct DuePush {
    std::chrono::steady_clock::time_point due;
    int connection;
    std::string packets;
  };
  std::vector<DuePush> due_pushes_;
};

}  // namespace sim
