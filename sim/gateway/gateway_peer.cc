/*
 * Runs a scriptable TCP gateway with an optional web host: one thread accepts, one thread per
 * connection reads, and one timer thread sends heartbeats and delayed packets. A reader frames the
 * incoming bytes, records the packet and passes it to HandlePacket, which applies scripted faults
 * and refusals before Behave works out the regular answer. Sessions, scripts, phones and queued
 * pushes are shared under mu_, while socket writes happen after mu_ is released, under the
 * connection's own write_mu. changed_ wakes the timer and the Wait methods when that state moves.
 * Start works once per object, and Stop ends the threads in a fixed order.
 */
#include "sim/gateway/gateway_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/base/folders.h"
#include "protocol/codes.h"
#include "protocol/record.h"
#include "sim/gateway/default_answers.h"
#include "sim/web/test_certificate.h"

namespace sim {

using namespace vonaril;  // OP_* and TAG_*

// State of one client socket, held jointly by connections_, its Reader and whichever thread is
// sending to it. The descriptor is closed in the destructor, so its number cannot be reused while
// one of them still holds the connection.
struct GatewayPeer::Connection {
  int id = 0;
  int fd = -1;
  std::string peer_address;
  std::mutex write_mu;  // one packet at a time on the socket
  // Atomic because Targets reads it under mu_, SendBytes under write_mu, and Close changes it with
  // neither lock.
  std::atomic<bool> closed{false};
  // Marks the thread as ready to be joined by AcceptLoop, and takes the connection out of the open
  // count.
  bool reader_done = false;  // under the peer's mu_
  // Session state, under the peer's mu_.
  bool partner_ok = false;
  std::string partner_code;
  std::string session_id;  // non-empty while logged in on this connection
  int selected = 0;

  ~Connection() {
    if (fd >= 0) ::close(fd);
  }
};

// A session outlives its connection: the end of a reader clears the connection's session_id but
// leaves the entry in sessions_, so that OP_RELOGIN can take it up on a new connection. OP_LOGOUT
// erases it.
struct GatewayPeer::Session {
  std::string id;
  std::string account;
  int entry_id = 0;
};

// Scripted reactions to one operation; a fault, a refusal and an answer can be set side by side. A
// negative count means without limit, a positive one counts down, and zero means used up.
struct GatewayPeer::OpScript {
  std::optional<int> refuse;
  int refuse_times = -1;
  std::optional<Fault> fault;
  int fault_times = -1;
  std::optional<AnswerScript> answer;
};

namespace {

// Takes one use of a scripted reaction: true while it applies.
template <class T>
bool Use(std::optional<T>& what, int& times) {
  if (!what) return false;
  if (times == 0) {
    what.reset();
    return false;
  }
  // With times at 2, the first call leaves 1 and the second leaves 0, both returning true; a third
  // call clears the value and returns false. The value is still set after the last use, because
  // the caller has yet to read it.
  if (times > 0) --times;
  return true;
}

// The generator is shared by the peers of the whole process, so one peer's mu_ would not guard it;
// it has a lock of its own.
std::string RandomHex(std::size_t n) {
  static std::mutex mu;
  static std::mt19937_64 gen{std::random_device{}()};
  static const char kHex[] = "0123456789ABCDEF";
  std::lock_guard<std::mutex> lock(mu);
  std::string s(n, '0');
  for (char& c : s) c = kHex[gen() % 16];
  return s;
}

// Splits at semicolons and drops empty items: "A;;B" gives A and B, and an empty list gives
// nothing.
std::vector<std::string> SplitIdentities(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    if (!item.empty()) out.push_back(item);
    start = end + 1;
  }
  return out;
}

WireTags Result(int result) { return {{TAG_RESULT, std::to_string(result)}}; }

}  // namespace

GatewayPeer::GatewayPeer(std::string address, GatewayPeerOptions options)
    : address_(std::move(address)), options_(std::move(options)) {
  // The order of the factories is kept, since Behave takes the first answer it gets. A factory
  // that returns null adds no behaviour.
  for (const BehaviourFactory& make : DefaultBehaviours())
    if (auto b = make()) behaviours_.push_back(std::move(b));
}

// The threads must end before the members they use are destroyed. The certificate folder is
// removed only if SetupWeb created it; one named in the options stays. The error_code form keeps a
// failed removal from throwing out of the destructor.
GatewayPeer::~GatewayPeer() {
  Stop();
  if (own_cert_dir_ && !cert_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(cert_dir_, ec);
  }
}

std::string GatewayPeer::CaFile() const { return ca_file_; }

bool GatewayPeer::Start() {
  if (started_) return false;
  // Set before the first step that can fail, so a peer that failed to start or was stopped cannot
  // be started again.
  started_ = true;
  if (pipe2(wake_, O_CLOEXEC) != 0) return false;
  // Listens on consecutive ports: first_port 5000 with port_count 3 gives 5000, 5001 and 5002. A
  // descriptor joins listeners_ once it listens; on a failure the current one is closed here and
  // Stop closes the earlier ones.
  for (int i = 0; i < options_.port_count; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(options_.first_port + i));
    int yes = 1;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        inet_pton(AF_INET, address_.c_str(), &sa.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0) {
      if (fd >= 0) ::close(fd);
      Stop();
      return false;
    }
    listeners_.push_back(fd);
  }
  if (options_.web) {
    SetupWeb();
    if (!web_ || !web_->Start()) {
      Stop();
      return false;
    }
  }
  // The threads start last, because AcceptLoop reads listeners_ without a lock and the list must
  // not change from here on until that thread has ended.
  acceptor_ = std::thread([this] { AcceptLoop(); });
  timer_ = std::thread([this] { TimerLoop(); });
  return true;
}

// Runs its steps once; later calls return at once. The acceptor has to end first: after that no
// new Reader can appear, so the readers taken out below are complete.
void GatewayPeer::Stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  changed_.notify_all();
  // AcceptLoop does not look at stopping_; this byte is what ends its poll.
  if (wake_[1] >= 0) {
    const char x = 'x';
    (void)!::write(wake_[1], &x, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  for (int fd : listeners_) ::close(fd);
  listeners_.clear();
  std::vector<Reader> readers;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Taken out under the lock but joined without it, because ReadLoop needs mu_ for its last
    // steps and would otherwise deadlock with the join.
    readers.swap(readers_);
  }
  // The shutdown makes a blocked recv return, so the joins that follow can finish.
  for (Reader& r : readers) Close(*r.connection);
  for (Reader& r : readers) r.thread.join();
  {
    std::lock_guard<std::mutex> lock(mu_);
    connections_.clear();
  }
  if (timer_.joinable()) timer_.join();
  if (web_) web_->Stop();
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// ---- Web host -----------------------------------------------------------------

void GatewayPeer::SetupWeb() {
  // Built in a local and moved to web_ as the last step. An early return for want of a folder or
  // certificate therefore leaves web_ null, which Start treats as failure.
  auto web = std::make_unique<WebPeer>(address_, options_.http_port);
  auto page = [this](const WebRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = pages_.find(r.path);
    // Pages given through SetPage are looked up first, so a script can replace the built-in index
    // page.
    if (it != pages_.end()) return WebAnswer{200, "text/html", it->second, {}};
    if (r.path == "/pcphoneweb/index.jsp") {
      return WebAnswer{200, "text/html", "<html><body>pcphoneweb</body></html>", {}};
    }
    return WebAnswer{404, "text/plain", "not found", {}};
  };
  web->Http().Route("GET", "/pcphoneweb/.*", page);
  web->Http().Route("POST", "/pcphoneweb/.*", page);
  web->Http().Route("GET", "/voice/.+", [this](const WebRequest& r) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = voice_files_.find(r.path.substr(std::string_view("/voice/").size()));
    if (it == voice_files_.end()) return WebAnswer{404, "text/plain", "not found", {}};
    return WebAnswer{200, "audio/wav", it->second, {}};
  });
  for (const auto& b : behaviours_) b->WebRoutes(web->Http());

  cert_dir_ = options_.cert_dir;
  if (cert_dir_.empty()) {
    const std::string base = plat::TempFolder();
    if (base.empty()) return;
    std::string pattern = plat::JoinPath(base, "gwpeer-XXXXXX");
    // mkdtemp writes the chosen name into the string itself, which is why pattern is not const.
    if (mkdtemp(pattern.data()) == nullptr) return;
    cert_dir_ = pattern;
    own_cert_dir_ = true;
  }
  auto cert = MakeTestCertificate(cert_dir_, address_);
  if (!cert) return;
  ca_file_ = cert->ca_file;
  web->EnableHttps({cert->cert_file, cert->key_file}, options_.https_port);
  web->Https()->Route("POST", kClientLoginPath,
                      [this](const WebRequest& r) { return ClientLogin(r); });
  for (WebListener* l : {&web->Http(), web->Https()}) {
    l->SetObserver([this](const WebRequest& r) {
      const std::string note = r.method + " " + r.path;
      // Web requests belong to no gateway connection and are reported under connection 0. The note
      // is a local so that the view passed on stays valid during the call.
      Notify(PeerTraffic::kWeb, 0, note);
    });
  }
  web_ = std::move(web);
}

// Tries a fixed reply first, then a scripted refusal, then the accounts. The HTTP status is 200 in
// each case; success or failure shows in the result element of the body.
WebAnswer GatewayPeer::ClientLogin(const WebRequest& r) {
  std::lock_guard<std::mutex> lock(mu_);
  WebAnswer a{200, "text/html", "", {}};
  if (client_login_reply_) {
    a.body = *client_login_reply_;
    return a;
  }
  if (!client_login_refusal_.empty()) {
    a.body = "<result>" + client_login_refusal_ + "</result>";
    return a;
  }
  const int type = ReadIntValue(r.Param("type"));
  const std::string id = r.Param("id"), pw = r.Param("pw");
  for (GatewayAccount& acc : accounts_) {
    if (acc.id != id || acc.id_type != type || acc.password != pw) continue;
    // Made at the first successful login and then kept, so repeated logins return the same token.
    // OP_LOGIN compares against this value for accounts that log in by token.
    if (acc.token.empty()) acc.token = "TK" + RandomHex(30);
    a.body = "<result>200</result>\r\n<token>" + acc.token + "</token>\r\n";
    return a;
  }
  a.body = "<result>401</result>";
  return a;
}

// ---- Script ---------------------------------------------------------------------

void GatewayPeer::AddPartner(GatewayPartner partner) {
  std::lock_guard<std::mutex> lock(mu_);
  // std::move is only a cast here; the assignment moves the contents after the subscript has read
  // partner.code as the key.
  partners_[partner.code] = std::move(partner);
}

void GatewayPeer::AddAccount(GatewayAccount account) {
  std::lock_guard<std::mutex> lock(mu_);
  // An account with the same id is replaced whole, so a token or ids made up by an earlier login
  // are lost unless the new value carries them.
  for (GatewayAccount& a : accounts_) {
    if (a.id == account.id) {
      a = std::move(account);
      return;
    }
  }
  accounts_.push_back(std::move(account));
}

void GatewayPeer::AddPhone(const std::string& accountId, GatewayPhone phone) {
  std::lock_guard<std::mutex> lock(mu_);
  // Behaviours get a pointer into this list as ctx.phone. Adding a phone can move the elements, so
  // such a pointer holds only while mu_ is held.
  auto& list = phones_[accountId];
  for (GatewayPhone& p : list) {
    if (p.position == phone.position) {
      p = std::move(phone);
      return;
    }
  }
  list.push_back(std::move(phone));
}

void GatewayPeer::SetIdentities(int position, std::vector<std::string> identities) {
  std::lock_guard<std::mutex> lock(mu_);
  // Positions are unique within one account only, so the phone at this position is changed in each
  // account that has one. The list is copied because several phones may take it.
  for (auto& [account, list] : phones_) {
    for (GatewayPhone& p : list) {
      if (p.position == position) p.identities = identities;
    }
  }
}

void GatewayPeer::Refuse(int op, int result, int times) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces an earlier refusal of this operation but leaves its fault and scripted answer in
  // place. With times 2 the next two requests are refused, then normal answers resume.
  auto& s = scripts_[op];
  if (!s) s = std::make_unique<OpScript>();
  s->refuse = result;
  s->refuse_times = times;
}

void GatewayPeer::SetFault(int op, Fault fault, int times) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& s = scripts_[op];
  if (!s) s = std::make_unique<OpScript>();
  s->fault = fault;
  s->fault_times = times;
}

void GatewayPeer::ScriptAnswer(int op, AnswerScript script) {
  std::lock_guard<std::mutex> lock(mu_);
  auto& s = scripts_[op];
  if (!s) s = std::make_unique<OpScript>();
  // Has no use count: it applies until it is replaced or ClearScripts runs.
  s->answer = std::move(script);
}

void GatewayPeer::ClearScripts() {
  std::lock_guard<std::mutex> lock(mu_);
  scripts_.clear();
}

void GatewayPeer::SetSilence(Silence silence) {
  std::lock_guard<std::mutex> lock(mu_);
  // Any value but kNone holds back answers; kAll also holds back heartbeats, Push and queued
  // pushes. PushRaw sends regardless.
  silence_ = silence;
}

void GatewayPeer::SetMaxAnswerBody(int bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  // Read when packets are built, so pushes already queued keep the size they were built with.
  max_answer_body_ = bytes;
}

void GatewayPeer::SetPublicAddress(std::string address) {
  std::lock_guard<std::mutex> lock(mu_);
  public_address_ = std::move(address);
}

void GatewayPeer::RefuseClientLogin(std::string result) {
  std::lock_guard<std::mutex> lock(mu_);
  client_login_refusal_ = std::move(result);
}

void GatewayPeer::SetClientLoginReply(std::optional<std::string> reply) {
  std::lock_guard<std::mutex> lock(mu_);
  client_login_reply_ = std::move(reply);
}

void GatewayPeer::AddVoiceFile(const std::string& name, std::string bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  voice_files_[name] = std::move(bytes);
}

void GatewayPeer::SetPage(const std::string& path, std::string html) {
  std::lock_guard<std::mutex> lock(mu_);
  // The rfind test asks whether the path starts with the prefix: "a.jsp" is stored as
  // "/pcphoneweb/a.jsp", and a full path is kept as given.
  pages_[path.rfind("/pcphoneweb/", 0) == 0 ? path : "/pcphoneweb/" + path] = std::move(html);
}

// ---- Pushes -------------------------------------------------------------------

void GatewayPeer::SetHeartbeat(int seconds, std::string body) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Zero, or a negative value raised to zero, turns the heartbeat off. The first beat comes one
    // full interval from now.
    heartbeat_seconds_ = std::max(0, seconds);
    heartbeat_body_ = std::move(body);
    next_heartbeat_ = std::chrono::steady_clock::now() + std::chrono::seconds(heartbeat_seconds_);
  }
  // The timer may be sleeping towards a moment worked out from the old values; waking it makes it
  // compute the next one.
  changed_.notify_all();
}

std::vector<std::shared_ptr<GatewayPeer::Connection>> GatewayPeer::Targets(
    int connection, bool loggedInOnly) const {
  // The caller must hold mu_. Connection 0 means every open connection, and the login filter
  // applies only then: a connection named by id is returned even before login. The shared pointers
  // keep the sockets alive once the caller has released mu_.
  std::vector<std::shared_ptr<Connection>> out;
  for (const auto& c : connections_) {
    if (c->closed || (connection != 0 && c->id != connection)) continue;
    if (loggedInOnly && connection == 0 && c->session_id.empty()) continue;
    out.push_back(c);
  }
  return out;
}

int GatewayPeer::Push(int op, const WireTags& tags, int connection) {
  std::vector<std::shared_ptr<Connection>> targets;
  std::vector<std::string> packets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (silence_ == Silence::kAll) return 0;
    targets = Targets(connection, true);
    // Sequence 0 marks the packets as pushes rather than answers. They are built under the lock
    // and sent outside it, so a slow client cannot hold up the rest of the peer.
    packets = BuildAnswerPackets(op, 0, tags, max_answer_body_);
  }
  int sent = 0;
  for (const auto& c : targets) {
    bool ok = true;
    // The short circuit stops after the first failed packet, and a connection counts as reached
    // only when the whole push went out.
    for (const std::string& p : packets) ok = ok && SendBytes(*c, p);
    sent += ok ? 1 : 0;
  }
  return sent;
}

int GatewayPeer::PushLogoutNoti(const std::string& reason, int result, int connection) {
  return Push(OP_LOGOUT_NOTI, {{TAG_RESULT, std::to_string(result)}, {TAG_REASON, reason}},
              connection);
}

int GatewayPeer::PushRaw(std::string_view bytes, int connection) {
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Includes connections that have not logged in; the bytes go out as given, without framing.
    targets = Targets(connection, false);
  }
  int sent = 0;
  for (const auto& c : targets) sent += SendBytes(*c, bytes) ? 1 : 0;
  return sent;
}

void GatewayPeer::AddLoginPush(std::chrono::milliseconds delay, int op, WireTags tags) {
  std::lock_guard<std::mutex> lock(mu_);
  // Applies to each later OP_LOGIN that succeeds, not to sessions already open and not to
  // OP_RELOGIN.
  login_pushes_.push_back({delay, op, std::move(tags)});
}

void GatewayPeer::Disconnect(int connection) {
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    targets = Targets(connection, false);
  }
  for (const auto& c : targets) Close(*c);
}

void GatewayPeer::Reset(int connection) {
  std::vector<std::shared_ptr<Connection>> targets;
  {
    std::lock_guard<std::mutex> lock(mu_);
    targets = Targets(connection, false);
  }
  // Done without mu_, because a reset can wait seconds for unsent data.
  for (const auto& c : targets) ResetConnection(*c);
}

// ---- Record -------------------------------------------------------------------

void GatewayPeer::Record(ReceivedPacket p) {
  p.at = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mu_);
    packets_.push_back(std::move(p));
  }
  changed_.notify_all();
}

std::vector<ReceivedPacket> GatewayPeer::Packets() const {
  std::lock_guard<std::mutex> lock(mu_);
  return packets_;
}

std::size_t GatewayPeer::PacketCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return packets_.size();
}

void GatewayPeer::ClearPackets() {
  std::lock_guard<std::mutex> lock(mu_);
  // Indexes restart at 0, so a value taken from PacketCount before this no longer fits as the from
  // argument of WaitForPacket.
  packets_.clear();
}

std::optional<ReceivedPacket> GatewayPeer::WaitForPacket(int op, std::chrono::milliseconds timeout,
                                                         std::size_t from) {
  std::unique_lock<std::mutex> lock(mu_);
  std::optional<ReceivedPacket> found;
  // Take PacketCount before triggering the request and pass it as from: a packet that arrives
  // before the wait begins is then still found. The match is copied out, since packets_ can change
  // once the lock is released. Timeout or Stop without a match gives nullopt.
  changed_.wait_for(lock, timeout, [&] {
    for (std::size_t i = from; i < packets_.size(); ++i) {
      if (packets_[i].op == op) {
        found = packets_[i];
        return true;
      }
    }
    return stopping_;
  });
  return found;
}

int GatewayPeer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Counts connections accepted so far, ended ones included: with next_connection_ at 4 the result
  // is 3.
  return next_connection_ - 1;
}

int GatewayPeer::OpenConnectionCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Goes by reader_done, not closed, so a connection that was shut down counts until its reader
  // has finished. Ended ones can linger in the list, as they are removed at the next accept.
  return static_cast<int>(std::count_if(connections_.begin(), connections_.end(),
                                        [](const auto& c) { return !c->reader_done; }));
}

bool GatewayPeer::WaitForConnections(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, timeout, [&] { return next_connection_ - 1 >= count; });
}

bool GatewayPeer::WaitForOpenConnections(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mu_);
  // Needs the exact number: waiting for 1 goes on while 2 are open.
  return changed_.wait_for(lock, timeout, [&] {
    return std::count_if(connections_.begin(), connections_.end(),
                         [](const auto& c) { return !c->reader_done; }) == count;
  });
}

void GatewayPeer::SetObserver(std::function<void(const PeerTraffic&)> observer) {
  // Ignored once started, because Notify reads observer_ without a lock from several threads.
  if (!started_) observer_ = std::move(observer);
}

void GatewayPeer::Notify(PeerTraffic::Kind kind, int connection, std::string_view bytes) {
  // Runs on reader, timer, web and pushing threads, possibly at the same time, with neither mu_
  // nor write_mu held.
  if (observer_) observer_(PeerTraffic{kind, connection, bytes});
}

// ---- Sockets and threads ----------------------------------------------------

bool GatewayPeer::SendBytes(Connection& c, std::string_view bytes) {
  {
    std::lock_guard<std::mutex> lock(c.write_mu);
    if (c.closed) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
      // send may take only part of the bytes, hence the loop; write_mu is held throughout so that
      // another packet cannot land in between. MSG_NOSIGNAL turns a vanished client into an error
      // return instead of a SIGPIPE that would end the process.
      const ssize_t n = ::send(c.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
  }
  Notify(PeerTraffic::kSent, c.id, bytes);
  return true;
}

// Does not take write_mu, so it can break off a send that is blocked on a full socket. The
// exchange lets only the first caller shut the socket down.
void GatewayPeer::Close(Connection& c) {
  // Shut down only: the descriptor stays valid (and unused by anyone else)
  // until the last owner of the connection lets it go.
  if (!c.closed.exchange(true)) ::shutdown(c.fd, SHUT_RDWR);
}

void GatewayPeer::ResetConnection(Connection& c) {
  // Disconnecting a connected TCP socket aborts it with a reset and keeps the
  // descriptor valid, as Close does. The reset drops whatever the socket has
  // not sent yet (Nagle may hold a small write back), so what was written
  // goes out first: the client has it before the reset comes.
  std::lock_guard<std::mutex> write(c.write_mu);
  // Set while write_mu is held: a later SendBytes sees it and adds nothing more to the data being
  // flushed.
  if (c.closed.exchange(true)) return;
  const int one = 1;
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (int i = 0; i < 5000; ++i) {  // a hang guard only
    int unsent = 0;
    // SIOCOUTQNSD counts bytes not yet sent, leaving out those sent but unacknowledged. 5000
    // rounds of 1 ms bound the wait to roughly five seconds, and a failed ioctl ends it at once.
    if (::ioctl(c.fd, SIOCOUTQNSD, &unsent) != 0 || unsent == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  ::connect(c.fd, &unspec, sizeof unspec);
  ::shutdown(c.fd, SHUT_RDWR);
}

void GatewayPeer::AcceptLoop() {
  std::vector<pollfd> fds;
  // The wake pipe sits at index 0 and is checked before the listeners, so stopping takes
  // precedence over clients waiting to be accepted.
  fds.push_back({wake_[0], POLLIN, 0});
  for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      sockaddr_in sa{};
      socklen_t len = sizeof sa;
      const int fd = ::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
      if (fd < 0) continue;
      auto c = std::make_shared<Connection>();
      c->fd = fd;
      char text[INET_ADDRSTRLEN] = {};
      inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text);
      c->peer_address = text;
      // Reap the readers of connections that have ended.
      std::vector<Reader> done;
      {
        std::lock_guard<std::mutex> lock(mu_);
        c->id = next_connection_++;
        connections_.push_back(c);
        // Ended readers are collected here, at the next accept, rather than when they end, because
        // a thread cannot join itself.
        for (auto it = readers_.begin(); it != readers_.end();) {
          if (it->connection->reader_done) {
            done.push_back(std::move(*it));
            it = readers_.erase(it);
          } else {
            ++it;
          }
        }
        std::erase_if(connections_, [](const auto& x) { return x->reader_done; });
        // Started under mu_, so the Reader is in readers_ before its thread can set reader_done,
        // which needs the same lock.
        readers_.push_back({c, std::thread([this, c] { ReadLoop(c); })});
      }
      changed_.notify_all();
      // Joined after mu_ is released; a reader that has set reader_done may still be in its final
      // notifications.
      for (Reader& r : done) r.thread.join();
    }
  }
}

void GatewayPeer::ReadLoop(const std::shared_ptr<Connection>& c) {
  Notify(PeerTraffic::kOpened, c->id, c->peer_address);
  RequestFramer framer;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    framer.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    FramedPacket f;
    // One recv can bring several packets or part of one, so complete packets are drained here and
    // the framer is fed again for the rest.
    while (framer.Next(f)) {
      ReceivedPacket p{c->id, f.raw, f.op, f.seq, f.body, f.tags, f.tags_ok};
      Notify(PeerTraffic::kReceived, c->id, p.raw);
      // Recorded before it is handled, so by the time the client sees an answer, Packets already
      // holds the request.
      Record(p);
      HandlePacket(c, p);
    }
    if (framer.broken()) {
      // What cannot be framed is kept as it came, and the connection dropped.
      ReceivedPacket p;
      p.connection = c->id;
      p.raw = std::string(framer.Broken());
      Notify(PeerTraffic::kReceived, c->id, p.raw);
      Record(std::move(p));
      break;
    }
  }
  Close(*c);
  {
    std::lock_guard<std::mutex> lock(mu_);
    c->reader_done = true;
    c->session_id.clear();
    // Queued pushes name their connection by id; those of this one can no longer be delivered.
    due_pushes_.erase(std::remove_if(due_pushes_.begin(), due_pushes_.end(),
                                     [&](const DuePush& d) { return d.connection == c->id; }),
                      due_pushes_.end());
  }
  changed_.notify_all();
  Notify(PeerTraffic::kClosed, c->id, {});
}

void GatewayPeer::TimerLoop() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock<std::mutex> lock(mu_);
  while (!stopping_) {
    const auto now = Clock::now();
    // Sleeps for at most a second, or less when a heartbeat or queued push is due sooner.
    auto wake = now + std::chrono::seconds(1);
    std::vector<std::pair<std::shared_ptr<Connection>, std::string>> out;
    if (heartbeat_seconds_ > 0) {
      if (now >= next_heartbeat_) {
        // Under kAll beats are skipped and due pushes are dropped, not saved for later.
        if (silence_ != Silence::kAll) {
          const std::string beat = HeartbeatPacket(heartbeat_body_);
          for (const auto& c : Targets(0, false)) out.emplace_back(c, beat);
        }
        // Stepping from the planned time keeps the rhythm free of drift. With an interval of 5, a
        // beat due at 100 and seen at 102 sets 105; seen at 112, 105 is already past, so 117 is
        // set instead of sending the missed beats in a burst.
        next_heartbeat_ += std::chrono::seconds(heartbeat_seconds_);
        if (next_heartbeat_ <= now)
          next_heartbeat_ = now + std::chrono::seconds(heartbeat_seconds_);
      }
      wake = std::min(wake, next_heartbeat_);
    }
    for (auto it = due_pushes_.begin(); it != due_pushes_.end();) {
      if (it->due <= now) {
        if (silence_ != Silence::kAll) {
          for (const auto& c : Targets(it->connection, false)) out.emplace_back(c, it->packets);
        }
        it = due_pushes_.erase(it);
      } else {
        wake = std::min(wake, it->due);
        ++it;
      }
    }
    if (!out.empty()) {
      lock.unlock();
      for (auto& [c, bytes] : out) SendBytes(*c, bytes);
      lock.lock();
      // Starts over instead of waiting, since pushes or settings may have changed while the lock
      // was released, and their notification would have been missed.
      continue;
    }
    changed_.wait_until(lock, wake);
  }
}

// ---- Answers --------------------------------------------------------------------

void GatewayPeer::HandlePacket(const std::shared_ptr<Connection>& c, const ReceivedPacket& p) {
  // The heartbeat reply and OP_CLIENT_READY travel under 000 and want no answer.
  if (p.seq == 0 || p.op == OP_HEARTBEAT || !p.tags_ok) return;
  std::optional<Fault> fault;
  std::optional<WireTags> answer;
  int maxBody = kMaxAnswerBody;
  {
    // The answer is decided under mu_ and sent after this block. s points into scripts_ and must
    // not be used beyond it, so the fault is copied out.
    std::lock_guard<std::mutex> lock(mu_);
    // Comes before the scripts, so a request met with silence uses up none of their counts.
    if (silence_ != Silence::kNone) return;
    maxBody = max_answer_body_;
    OpScript* s = nullptr;
    if (auto it = scripts_.find(p.op); it != scripts_.end()) s = it->second.get();
    if (s && Use(s->fault, s->fault_times)) {
      fault = s->fault;
      if (s->fault_times == 0) s->fault.reset();
    }
    // Leaves before the refusal count is touched and before Behave runs, so the request changes no
    // session state. The other faults continue: a login whose answer is then cut off or replaced
    // has still logged in.
    if (fault == Fault::kNoAnswer) return;
    if (s && Use(s->refuse, s->refuse_times)) {
      answer = Result(*s->refuse);
      if (const std::string* pos = FindTag(p.tags, TAG_POSITION_CODE)) {
        answer->push_back({TAG_POSITION_CODE, *pos});
      }
      if (s->refuse_times == 0) s->refuse.reset();
    } else {
      answer = Behave(*c, p);
      // Scripted tags are laid over what Behave returns, its own refusals included, but not over a
      // scripted refusal or an answer deferred through AnswerLater.
      if (answer && s && s->answer) {
        for (const WireTag& t : s->answer->tags) SetTag(*answer, t.code, t.value);
      }
    }
  }
  if (fault == Fault::kClose) return Close(*c);
  if (fault == Fault::kGarbage) {
    SendBytes(*c, kGarbageBytes);
    return;
  }
  if (fault == Fault::kTagsPastEnd) {
    SendBytes(*c, TagsPastEndPacket(p.op, p.seq));
    return;
  }
  if (!answer) return;
  const std::vector<std::string> packets = BuildAnswerPackets(p.op, p.seq, *answer, maxBody);
  if (fault == Fault::kCloseMidAnswer) {
    std::string all;
    for (const std::string& x : packets) all += x;
    // Sends the first half of the joined packets, 50 bytes of 101, and then shuts down; the lower
    // bound of 1 asks for at least one byte.
    SendBytes(*c, std::string_view(all).substr(0, std::max<std::size_t>(1, all.size() / 2)));
    return Close(*c);
  }
  for (const std::string& x : packets) {
    if (!SendBytes(*c, x)) break;
  }
}

std::optional<WireTags> GatewayPeer::Behave(Connection& c, const ReceivedPacket& p) {
  // Runs with mu_ held. Partner authentication, login and relogin are handled first, as they need
  // no session; other operations must name the session this connection holds. nullopt means that
  // nothing is sent now.
  const WireTags& rq = p.tags;
  switch (p.op) {
    case OP_PARTNER_AUTH: {
      auto it = partners_.find(TagValue(rq, TAG_PARTNER_CODE));
      if (it == partners_.end() || it->second.password != TagValue(rq, TAG_PARTNER_PASSWORD)) {
        // A failed attempt also withdraws an earlier success, so a login after it is refused.
        c.partner_ok = false;
        return WireTags{{TAG_RESULT, std::to_string(kResultBadPartner)},
                        {TAG_PARTNER_AUTH_RESULT, kPartnerRefused},
                        {TAG_PARTNER_AUTH_DESCRIPTION, "unknown partner or wrong password"}};
      }
      c.partner_ok = true;
      c.partner_code = it->first;
      return WireTags{{TAG_RESULT, "0"},
                      {TAG_PARTNER_AUTH_RESULT, it->second.status},
                      {TAG_PARTNER_AUTH_DESCRIPTION, it->second.description}};
    }
    case OP_LOGIN: {
      if (!c.partner_ok) return Result(kResultNoPartnerAuth);
      const std::string id = TagValue(rq, TAG_USER_ID);
      auto acc = std::find_if(accounts_.begin(), accounts_.end(),
                              [&](const GatewayAccount& a) { return a.id == id; });
      if (acc == accounts_.end()) return Result(kResultUnknownUser);
      if (TagNumber(rq, TAG_USERID_TYPE, -1) != acc->id_type) return Result(kResultBadIdType);
      const bool tokenLogin = acc->id_type == 0 || acc->id_type == 3;
      const std::string secret = TagValue(rq, TAG_PASSWORD);
      // Types 0 and 3 are checked against the token, other types against the password. An empty
      // token matches nothing, so such an account needs a token from ClientLogin or from the
      // script first.
      if (tokenLogin ? (acc->token.empty() || secret != acc->token) : secret != acc->password) {
        return Result(kResultBadPassword);
      }
      // Values the script left open are made up once and then kept.
      const int n = static_cast<int>(acc - accounts_.begin()) + 1;
      if (acc->entry_id == 0) acc->entry_id = 1000 + n;
      if (acc->encoded_sid.empty()) acc->encoded_sid = "ESID" + RandomHex(16);
      if (acc->app_uid.empty()) acc->app_uid = "UID" + RandomHex(12);
      if (acc->app_sid.empty()) acc->app_sid = "SID" + RandomHex(12);
      if (acc->app_key.empty()) acc->app_key = "KEY" + RandomHex(24);
      // Adding 1000 and cutting the first digit pads to three places: for the first account 1001
      // becomes "001", giving 0707000001. Its entry id is 1001.
      if (acc->app_did.empty()) acc->app_did = "0707000" + std::to_string(1000 + n).substr(1);
      if (acc->operator_did.empty())
        acc->operator_did = "0707999" + std::to_string(1000 + n).substr(1);
      auto s = std::make_shared<Session>();
      char sid[40];
      // The counter keeps ids distinct and the random part follows it; a counter of 7 gives
      // GW000007 plus 24 hex digits.
      std::snprintf(sid, sizeof sid, "GW%06d", ++session_counter_);
      s->id = std::string(sid) + RandomHex(24);
      s->account = acc->id;
      s->entry_id = acc->entry_id;
      sessions_[s->id] = s;
      c.session_id = s->id;
      c.selected = 0;
      const auto now = std::chrono::steady_clock::now();
      for (const LoginPush& lp : login_pushes_) {
        std::string bytes;
        for (const std::string& x : BuildAnswerPackets(lp.op, 0, lp.tags, max_answer_body_))
          bytes += x;
        // The packets of one push are joined into one string, so the timer sends them in a single
        // SendBytes call and nothing gets in between.
        due_pushes_.push_back({now + lp.delay, c.id, std::move(bytes)});
      }
      if (!login_pushes_.empty()) changed_.notify_all();
      return WireTags{{TAG_RESULT, "0"},
                      {TAG_SESSION_ID, s->id},
                      {TAG_ENTRY_ID, std::to_string(acc->entry_id)},
                      {TAG_UNITED_ID, acc->united_id ? "Y" : "N"},
                      {TAG_ENCODED_SID, acc->encoded_sid},
                      {TAG_APP_UID, acc->app_uid},
                      {TAG_APP_SID, acc->app_sid},
                      {TAG_APP_KEY, acc->app_key},
                      {TAG_APP_DID, acc->app_did},
                      {TAG_OPERATOR_DID, acc->operator_did}};
    }
    case OP_RELOGIN: {
      auto it = sessions_.find(TagValue(rq, TAG_SESSION_ID));
      // Both the session id and its entry id must match; a missing entry id reads as -1.
      if (it == sessions_.end() || it->second->entry_id != TagNumber(rq, TAG_ENTRY_ID, -1)) {
        return Result(kResultBadSession);
      }
      // A valid session stands in for partner authentication, so a fresh connection can resume
      // without OP_PARTNER_AUTH.
      c.partner_ok = true;
      c.session_id = it->first;
      return WireTags{
          {TAG_RESULT, "0"}, {TAG_PARTNER_AUTH_RESULT, "0000"}, {TAG_SESSION_ID, it->first}};
    }
    default:
      break;
  }

  // Everything else needs the session that was logged in on this connection.
  const std::string sid = TagValue(rq, TAG_SESSION_ID);
  auto session = sessions_.find(sid);
  // It is not enough that the session exists: it must be the one held by this connection. A
  // session opened elsewhere is refused until OP_RELOGIN brings it here.
  if (sid.empty() || sid != c.session_id || session == sessions_.end()) {
    WireTags refused = Result(kResultBadSession);
    if (const std::string* pos = FindTag(rq, TAG_POSITION_CODE))
      refused.push_back({TAG_POSITION_CODE, *pos});
    return refused;
  }
  // The subscript creates an empty list for an account without phones, so the lookups below simply
  // find none.
  std::vector<GatewayPhone>& phones = phones_[session->second->account];
  const int position = TagNumber(rq, TAG_POSITION_CODE, -1);
  auto phone = std::find_if(phones.begin(), phones.end(),
                            [&](const GatewayPhone& ph) { return ph.position == position; });
  const OpScript* script = nullptr;
  if (auto it = scripts_.find(p.op); it != scripts_.end()) script = it->second.get();
  // True only when the script gives rows; a script with tags alone leaves the behaviours in
  // charge.
  const bool scriptedRows = script && script->answer && script->answer->rows;

  // Rows a script gives for the operation win over the behaviours' answers.
  if (!behaviours_.empty() && !scriptedRows) {
    // The context refers to locals, and its callbacks capture by reference, so a behaviour must
    // not keep it or them after Answer returns.
    BehaviourContext ctx{
        p, session->second->account, position, phone == phones.end() ? nullptr : &*phone, c.id, {},
        {}};
    const auto now = std::chrono::steady_clock::now();
    ctx.Later = [&](std::chrono::milliseconds delay, int op, const WireTags& tags) {
      std::string bytes;
      for (const std::string& x : BuildAnswerPackets(op, 0, tags, max_answer_body_)) bytes += x;
      // Appends without locking because mu_ is already held on this path; locking it again here
      // would deadlock.
      due_pushes_.push_back({now + delay, c.id, std::move(bytes)});
      changed_.notify_all();
    };
    ctx.AnswerLater = [&](std::chrono::milliseconds delay, const WireTags& tags) {
      std::string bytes;
      for (const std::string& x : BuildAnswerPackets(p.op, p.seq, tags, max_answer_body_))
        bytes += x;
      due_pushes_.push_back({now + delay, c.id, std::move(bytes)});
      changed_.notify_all();
    };
    for (const auto& b : behaviours_) {
      if (std::optional<WireTags> answer = b->Answer(ctx)) {
        // An empty answer ends the search and sends nothing, whereas nullopt from Answer passes
        // the request to the next behaviour.
        if (answer->empty()) return std::nullopt;
        return answer;
      }
    }
  }

  switch (p.op) {
    case OP_USERPOS_LIST: {
      std::vector<WireTags> rows;
      if (scriptedRows) {
        rows = *script->answer->rows;
      } else {
        for (const GatewayPhone& ph : phones) rows.push_back(PhoneRowTags(ph));
      }
      // DefaultAnswer puts the number of rows into TAG_DATA_NUM, so the count matches whichever
      // source was used.
      return DefaultAnswer(p.op, rq, rows);
    }
    case OP_USERPOS_SEL:
      if (phone == phones.end())
        return WireTags{{TAG_RESULT, std::to_string(kResultUnknownPosition)},
                        {TAG_POSITION_CODE, std::to_string(position)}};
      c.selected = position;
      return WireTags{{TAG_RESULT, "0"},
                      {TAG_POSITION_CODE, std::to_string(position)},
                      {TAG_USER_STATUS, std::to_string(phone->user_status)}};
    case OP_MACADDR_CHECK: {
      if (phone == phones.end())
        return WireTags{{TAG_RESULT, std::to_string(kResultUnknownPosition)},
                        {TAG_POSITION_CODE, std::to_string(position)}};
      // A phone without identities accepts any. Otherwise one match is enough: with B registered,
      // "A;B" gives "0" and "A;C" gives "1", while TAG_RESULT is "0" both times.
      bool allowed = phone->identities.empty();
      for (const std::string& id : SplitIdentities(TagValue(rq, TAG_MAC_ADDR))) {
        if (std::find(phone->identities.begin(), phone->identities.end(), id) !=
            phone->identities.end()) {
          allowed = true;
        }
      }
      return WireTags{{TAG_RESULT, "0"},
                      {TAG_POSITION_CODE, std::to_string(position)},
                      {TAG_MAC_AUTH_RESULT, allowed ? "0" : "1"}};
    }
    case OP_PUBLICIP_GET:
      // Without a scripted address the client gets the one its connection was accepted from.
      return WireTags{{TAG_RESULT, "0"},
                      {TAG_IP_ADDR, public_address_.empty() ? c.peer_address : public_address_}};
    case OP_LOGOUT:
      // The connection stays open and keeps partner_ok, so the client can log in again without a
      // new partner authentication; other requests are refused until then.
      sessions_.erase(session);
      c.session_id.clear();
      c.selected = 0;
      return Result(0);
    default:
      break;
  }
  // An operation without a response record gets no reply at all, not an error result.
  if (!HasDefaultAnswer(p.op)) return std::nullopt;
  return DefaultAnswer(p.op, rq, scriptedRows ? *script->answer->rows : std::vector<WireTags>{});
}

}  // namespace sim
