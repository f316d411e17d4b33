// sim::CapServer: a CAP call server for tests (started in-process) and for
// the zav-cappeer program.
//
// What it speaks: CAP documents over TCP (XML declaration, <CapDocument>
// root, no other framing; documents are cut at "</CapDocument>"). It answers
// - registerAuthentication with a nonce (scripted: a text, none at all, or
//   anything long), or a failure with its cause;
// - registerRequest by checking the password proof against the account:
//   MD5(nonce ":" hex SHA-1(password)) in lower-case hex. A good proof gets
//   the account's userUid, a bad one (or an unknown id) a failure with the
//   cause kBadProofCause. A user already registered on another open
//   connection gets no answer at all (the duplicate-login answer), unless
//   SetDuplicateFailure names a cause to answer with;
// - acknowledgement: recorded, not answered;
// - serverStatusRequest with a serverStatusResponse;
// - callAction (Dial, ReDial, Hold, Answer, Release) with a
//   callActionResponse and then, unless turned off, the call event document
//   of the call it changed (Dial and ReDial make a new call "callN" with state
//   "Alerting" and personality "Originator"; Answer gives "Active", Hold
//   "Held", Release "Released").
// Chosen registration documents can be left unanswered (Silence*), call and
// other documents pushed on cue with chosen TCP segmentation, and a user's
// connection closed on cue. Everything received is recorded, parsed.
//
// Ownership and threads: the server owns its listening socket, one acceptor
// thread and one reader thread per connection. A connection that ends (the
// client closed it, or it was closed or reset on cue) is closed by its reader
// at once, and the acceptor joins and forgets ended readers at its next
// accept, so a long run holds descriptors and threads only for the open
// connections. Stop() (also run by the destructor) shuts every socket down
// and joins every thread. Every
// scripting, push and inspection method may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net/readiness.h"
#include "platform/net/socket.h"

namespace sim {

inline constexpr char kBadProofCause[] = "Invalid id or password";

struct CapAccount {
  std::string id;
  std::string password;
  std::string userUid;       // empty: "uid-" + id
  bool omitUserUid = false;  // answer registration without a userUid attribute
};

// One document the server received, with the values it read from it
// (entities decoded).
struct CapReceived {
  int connection = 0;  // 1, 2, ... in order of acceptance
  std::string commandType;
  std::string id;              // <id> or the id attribute
  std::string userUid;         // the userUid attribute
  std::string securePassword;  // registerRequest
  std::string applicationId;
  std::string actionType;  // callAction
  std::string actionParam;
  std::string raw;  // the document as it came
};

struct CapCall {
  std::string callId;
  std::string remoteNumber;
  std::string state;
  std::string personality;
  std::string secondRemoteNumber;  // a second remoteNumber element, when not empty
};

class CapServer {
 public:
  CapServer();
  ~CapServer();
  CapServer(const CapServer&) = delete;
  CapServer& operator=(const CapServer&) = delete;

  // Listens on address:port (0: a free port). 0 or the Winsock number.
  int Start(const std::string& address, int port = 0);
  void Stop();
  int port() const { return port_; }
  const std::string& address() const { return address_; }

  // Scripting.
  void AddAccount(CapAccount account);
  void SetNonce(std::optional<std::string> nonce);  // default "5f3a9c"; nullopt: no element
  void SetAuthenticationFailure(std::optional<std::string> cause);
  void SetDuplicateFailure(std::optional<std::string> cause);
  void SilenceRegisterAuthentications(int count);  // the next count go unanswered
  void SilenceRegisterRequests(int count);
  void SetCallEvents(bool on);
  // Documents of commandType are recorded as they come (Received and
  // WaitReceived see them), but their answers wait until the hold moves to
  // another type or ends (""): a client that waits for such an answer (as
  // a login does) waits for as long.
  void HoldAnswersTo(std::string commandType);

  // Sends bytes to the connection of a registered user, cut into pieces of
  // the given sizes (the rest in one last piece), each its own write with a
  // short pause between them. False when the user has no open connection.
  bool Push(const std::string& userId, std::string_view bytes,
            const std::vector<std::size_t>& pieces = {});
  bool PushCall(const std::string& userId, const CapCall& call);
  // Shuts the user's connection down (the client reads the end of the
  // stream). False when there is none.
  bool Close(const std::string& userId);
  // Drops the user's connection with a reset (the client's receive fails).
  bool Reset(const std::string& userId);

  // Whole documents.
  static std::string Document(std::string_view commandLines);
  static std::string CallDocument(const CapCall& call);

  // Inspection.
  std::vector<CapReceived> Received();
  // Waits until pred holds for what was received; false on time-out.
  bool WaitReceived(const std::function<bool(const std::vector<CapReceived>&)>& pred,
                    std::chrono::milliseconds timeout);
  // Documents received with that command type.
  int CountReceived(std::string_view commandType);
  // Connections accepted so far, and those still open.
  int Connections();
  int OpenConnections();
  // Waits until exactly count connections are open.
  bool WaitOpenConnections(int count, std::chrono::milliseconds timeout);
  // Users registered on an open connection.
  int RegisteredUsers();
  // Waits until exactly count users are registered on open connections.
  bool WaitRegisteredUsers(int count, std::chrono::milliseconds timeout);

  // Called with each received document, on its reader thread (for the
  // program's log). Set before Start.
  void SetObserver(std::function<void(const CapReceived&)> observer) {
    observer_ = std::move(observer);
  }

 private:
  struct Conn {
    int number = 0;
    plat::net::TcpSocket sock;
    std::mutex writeMu;
    std::thread reader;
    std::string user;  // registered id
    std::string nonce;
    bool open = true;
    std::atomic<bool> resetRequested{false};
  };

  void AcceptLoop();
  // Joins the readers of ended connections and drops them (acceptor only).
  void ReapEnded();
  void ReadLoop(std::shared_ptr<Conn> conn);
  void Handle(Conn& conn, const std::string& raw);
  void Send(Conn& conn, const std::string& document);
  std::shared_ptr<Conn> FindUser(const std::string& userId);
  int RegisteredLocked() const;  // under mu_
  int OpenLocked() const;        // under mu_

  std::string address_;
  int port_ = 0;
  plat::net::TcpListener listener_;
  plat::net::ReadinessEvent stopEvent_;
  std::thread acceptor_;
  std::function<void(const CapReceived&)> observer_;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stopped_ = false;
  std::list<std::shared_ptr<Conn>> conns_;
  int nextConn_ = 1;
  std::map<std::string, CapAccount> accounts_;
  std::optional<std::string> nonce_ = "5f3a9c";
  std::optional<std::string> authFailure_;
  std::optional<std::string> duplicateFailure_;
  int silenceAuth_ = 0;
  int silenceRequest_ = 0;
  bool callEvents_ = true;
  std::string holdAnswersTo_;
  int nextCall_ = 1;
  std::map<std::string, std::string> callNumbers_;  // call id -> remote number
  std::map<std::string, std::string> lastDialled_;  // user -> number
  std::vector<CapReceived> received_;
};

}  // namespace sim
