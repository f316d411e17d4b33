/*
 * Serves CAP clients over TCP: it cuts the incoming bytes into XML documents, records each one and
 * answers from scripted accounts and settings. One thread accepts, and each connection has a
 * reader thread that handles its documents in order, while Push, Close and Reset reach a user's
 * connection from other threads. mu_ guards the records, the settings and the connection list; a
 * connection's writeMu guards sending on its socket and closing it; the two are not held together.
 * A client registers in two steps: registerAuthentication stores a nonce on the connection, and
 * registerRequest must bring a proof made with it.
 */
#include "sim/cap/cap_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "platform/base/crypto.h"
#include "platform/net/socket_error.h"

namespace sim {

namespace {

constexpr std::string_view kEnd = "</CapDocument>";

// The client must build the same text: the MD5 hex of the nonce, a colon and the SHA-1 hex of the
// password. Without a nonce the hashed text starts with the colon.
std::string Proof(std::string_view password, std::string_view nonce) {
  return plat::crypto::Md5Hex(std::string(nonce) + ":" + plat::crypto::Sha1Hex(password));
}

constexpr std::pair<std::string_view, char> kEntities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};

// One pass from left to right, and what a replacement yields is not read again: "&amp;lt;" becomes
// "&lt;", not "<". An ampersand that starts no known entity is copied as it is.
std::string Unescape(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size();) {
    bool done = false;
    for (const auto& [entity, c] : kEntities) {
      if (v.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size();
        done = true;
        break;
      }
    }
    if (!done) out += v[i++];
  }
  return out;
}

std::string Escape(std::string_view v) {
  std::string out;
  for (char c : v) {
    const auto* e = std::find_if(std::begin(kEntities), std::end(kEntities),
                                 [&](const auto& x) { return x.second == c; });
    if (e != std::end(kEntities))
      out += e->first;
    else
      out += c;
  }
  return out;
}

// Takes the text from the first a to the next b. A missing mark gives an empty string, just like
// an empty value. Unescaping comes after the cut, so an escaped quote inside an attribute does not
// end it.
std::string Between(std::string_view text, std::string_view a, std::string_view b) {
  const std::size_t s = text.find(a);
  if (s == std::string_view::npos) return {};
  const std::size_t e = text.find(b, s + a.size());
  if (e == std::string_view::npos) return {};
  return Unescape(text.substr(s + a.size(), e - s - a.size()));
}

// Finds fields by plain text search, not with an XML parser; a field that is not there stays
// empty.
CapReceived Parse(int connection, const std::string& raw) {
  CapReceived r;
  r.connection = connection;
  r.raw = raw;
  r.commandType = Between(raw, "commandType=\"", "\"");
  r.id = Between(raw, "<id>", "</id>");
  // The leading space keeps longer attribute names that end in id from matching.
  if (r.id.empty()) r.id = Between(raw, " id=\"", "\"");
  r.userUid = Between(raw, "userUid=\"", "\"");
  r.securePassword = Between(raw, "<securePassword>", "</securePassword>");
  r.applicationId = Between(raw, "<applicationId>", "</applicationId>");
  r.actionType = Between(raw, "actionType=\"", "\"");
  // Starting at the tag skips the "> of earlier tags. The tag itself must end in a quoted
  // attribute: <actionParam x="y">100</actionParam> gives "100".
  const std::size_t p = raw.find("<actionParam");
  r.actionParam = p == std::string::npos ? "" : Between(raw.substr(p), "\">", "</actionParam>");
  return r;
}

// data goes in as markup, so callers escape the values they put into it.
std::string Response(std::string_view type, std::string_view data) {
  return CapServer::Document("<response responseType=\"" + std::string(type) +
                             "\"><responseData>\r\n" + std::string(data) +
                             "\r\n</responseData></response>");
}

std::string Failure(std::string_view type, std::string_view cause) {
  return CapServer::Document("<response responseType=\"" + std::string(type) +
                             "\">\r\n<failure failureCause=\"" + Escape(cause) +
                             "\"/>\r\n</response>");
}

}  // namespace

CapServer::CapServer() = default;

CapServer::~CapServer() { Stop(); }

// Returns the listener's error code before any thread exists, or 0. The port is read back from the
// listener, so port_ holds the real one when 0 was asked for.
int CapServer::Start(const std::string& address, int port) {
  if (int rc = listener_.Listen(address, port, 128); rc != 0) return rc;
  address_ = address;
  port_ = listener_.port();
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return 0;
}

// The order matters: the acceptor is joined first, so no connection can be added after the list is
// copied. Shutting the sockets down then wakes the readers. They are joined without mu_, which
// each reader needs in order to finish. A second call returns at once.
void CapServer::Stop() {
  std::list<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return;
    stopped_ = true;
  }
  stopEvent_.Signal();
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mu_);
    conns = conns_;
  }
  for (auto& c : conns) {
    std::lock_guard lock(c->writeMu);
    c->sock.Shutdown();
  }
  for (auto& c : conns)
    if (c->reader.joinable()) c->reader.join();
  listener_.Close();
}

void CapServer::AcceptLoop() {
  for (;;) {
    plat::net::TcpSocket s;
    const int rc = listener_.Accept(s, std::chrono::milliseconds(-1), &stopEvent_);
    if (rc == plat::net::WSAEINTR || stopEvent_.IsSignalled()) return;
    if (rc != 0) {  // out of descriptors and the like: try again shortly
      // Pauses by waiting on the stop event, so Stop cuts the pause short.
      plat::net::WaitReadable(stopEvent_.fd(), std::chrono::milliseconds(10), nullptr);
      continue;
    }
    ReapEnded();
    auto conn = std::make_shared<Conn>();
    conn->sock = std::move(s);
    std::lock_guard lock(mu_);
    // Stop may have begun since Accept returned; no reader is started then, and the new socket
    // goes away with conn.
    if (stopped_) return;
    conn->number = nextConn_++;
    conns_.push_back(conn);
    // Started under mu_, so the reader cannot mark itself ended, and ReapEnded cannot see it,
    // before conn->reader is assigned. The thread's own copy of conn keeps the object alive while
    // it runs.
    conn->reader = std::thread([this, conn] { ReadLoop(conn); });
  }
}

// Takes ended connections out of the list under mu_ and joins their threads after releasing it.
// The join must come before the Conn is destroyed, because destroying a joinable std::thread ends
// the process.
void CapServer::ReapEnded() {
  std::vector<std::shared_ptr<Conn>> ended;
  {
    std::lock_guard lock(mu_);
    for (auto it = conns_.begin(); it != conns_.end();) {
      if (!(*it)->open) {
        ended.push_back(std::move(*it));
        it = conns_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : ended)
    if (c->reader.joinable()) c->reader.join();
}

void CapServer::ReadLoop(std::shared_ptr<Conn> conn) {
  std::string buffer;
  char buf[4096];
  for (;;) {
    int err = 0;
    const int n = conn->sock.Recv(buf, sizeof buf, &err);
    if (n == 0 && conn->resetRequested.load()) {
      // Closed with a reset: nothing was sent after the read side went down,
      // so a zero linger makes close() send RST instead of FIN.
      std::lock_guard lock(conn->writeMu);
      linger l{1, 0};
      setsockopt(conn->sock.fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
      conn->sock.Close();
      break;
    }
    if (n <= 0) break;
    buffer.append(buf, static_cast<std::size_t>(n));
    // One read may bring part of a document or several. Each complete one is handled now, and the
    // rest stays in buffer for the next read.
    for (std::size_t end; (end = buffer.find(kEnd)) != std::string::npos;) {
      // Skips the line break that ended the previous document, so raw starts with the document
      // itself.
      std::size_t start = 0;
      while (start < end && (buffer[start] == '\r' || buffer[start] == '\n')) ++start;
      const std::string doc = buffer.substr(start, end + kEnd.size() - start);
      buffer.erase(0, end + kEnd.size());
      Handle(*conn, doc);
    }
  }
  {
    // Another thread may be sending or shutting down under writeMu, so the close waits for it.
    std::lock_guard lock(conn->writeMu);
    conn->sock.Close();
  }
  std::lock_guard lock(mu_);
  // Set after the socket is closed, so a connection no longer counted as open has been closed on
  // this side.
  conn->open = false;
  cv_.notify_all();
}

// Holds writeMu for the whole document, so an answer and a pushed event cannot mix their bytes.
void CapServer::Send(Conn& conn, const std::string& document) {
  std::lock_guard lock(conn.writeMu);
  conn.sock.SendAll(document.data(), static_cast<int>(document.size()));
}

// Chooses the answer and the event under mu_ but sends them after releasing it, so a slow client
// holds up only its own connection. It runs on the reader thread, so a held answer also delays the
// later documents of that connection.
void CapServer::Handle(Conn& conn, const std::string& raw) {
  CapReceived r = Parse(conn.number, raw);
  // Runs without mu_ and before the document is recorded.
  if (observer_) observer_(r);
  std::string answer, event;
  {
    std::unique_lock lock(mu_);
    received_.push_back(r);
    // When no hold applies, mu_ stays locked to the end of this block, so a woken waiter also sees
    // the user that a registration sets below.
    cv_.notify_all();
    const std::string& type = r.commandType;
    // A held answer waits here for the hold to end (at most a test's patience).
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return holdAnswersTo_ != type; });
    if (type == "registerAuthentication") {
      // Silence comes before a scripted failure: with a count of 2, two requests get no answer and
      // the third gets the failure or the nonce.
      if (silenceAuth_ > 0) {
        --silenceAuth_;
      } else if (authFailure_) {
        answer = Failure("registerAuthentication", *authFailure_);
      } else {
        conn.nonce = nonce_.value_or("");
        answer = Response("registerAuthentication",
                          "<user userType=\"CallClient\"><id>" + Escape(r.id) + "</id>" +
                              (nonce_ ? "<nonce>" + Escape(*nonce_) + "</nonce>" : "") + "</user>");
      }
    } else if (type == "registerRequest") {
      // A user counts as taken only while another connection is open. Registering again on the
      // same connection is no duplicate, and ended connections can stay in the list for a while.
      const bool duplicate = std::any_of(conns_.begin(), conns_.end(), [&](const auto& c) {
        return c.get() != &conn && c->open && c->user == r.id;
      });
      auto account = accounts_.find(r.id);
      if (silenceRequest_ > 0) {
        --silenceRequest_;
      } else if (duplicate) {
        // Tested before the account and the proof. With no failure text set, the duplicate gets no
        // answer at all.
        if (duplicateFailure_) answer = Failure("registerResponse", *duplicateFailure_);
      } else if (account == accounts_.end() ||
                 Proof(account->second.password, conn.nonce) != r.securePassword) {
        // An unknown user and a wrong proof get the same cause.
        answer = Failure("registerResponse", kBadProofCause);
      } else {
        const CapAccount& a = account->second;
        const std::string uid = a.userUid.empty() ? "uid-" + a.id : a.userUid;
        // This makes the connection registered: FindUser and the registered count go by it.
        conn.user = r.id;
        answer =
            Response("registerResponse",
                     a.omitUserUid ? "<user userType=\"CallClient\" id=\"" + Escape(r.id) + "\"/>"
                                   : "<user userType=\"CallClient\" userUid=\"" + Escape(uid) +
                                         "\" id=\"" + Escape(r.id) + "\"/>");
      }
    } else if (type == "serverStatusRequest") {
      answer = Response("serverStatusResponse", "<serverStatus>Active</serverStatus>");
    } else if (type == "callAction") {
      answer = Response("callActionResponse",
                        "<action actionType=\"" + Escape(r.actionType) + "\" result=\"Success\"/>");
      CapCall call;
      if (r.actionType == "Dial" || r.actionType == "ReDial") {
        // ReDial has no number of its own and uses the user's last Dial.
        if (r.actionType == "Dial") lastDialled_[conn.user] = r.actionParam;
        call = {"call" + std::to_string(nextCall_++), lastDialled_[conn.user], "Alerting",
                "Originator", ""};
        // Kept so that a later Answer, Hold or Release, which names only the call, can report the
        // number again.
        callNumbers_[call.callId] = call.remoteNumber;
      } else {
        // For these actions actionParam is the call id: Hold with "call1" reports call1 as Held.
        // Any other action is still answered with Success but leaves the state empty, so no event
        // follows.
        static const std::map<std::string, std::pair<std::string, std::string>> kStates = {
            {"Answer", {"Active", "Terminator"}},
            {"Hold", {"Held", "Originator"}},
            {"Release", {"Released", "Originator"}}};
        auto st = kStates.find(r.actionType);
        if (st != kStates.end())
          call = {r.actionParam, callNumbers_[r.actionParam], st->second.first, st->second.second,
                  ""};
      }
      if (callEvents_ && !call.state.empty()) event = CallDocument(call);
    }
  }
  // The answer goes out before the event it causes.
  if (!answer.empty()) Send(conn, answer);
  if (!event.empty()) Send(conn, event);
}

std::string CapServer::Document(std::string_view commandLines) {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<CapDocument protocol=\"CAP\" "
         "version=\"12.0\">\r\n" +
         std::string(commandLines) + "\r\n</CapDocument>\r\n";
}

// Values are escaped here, so callers pass plain text. The remoteParty part is written only when
// there is a second number.
std::string CapServer::CallDocument(const CapCall& c) {
  std::string lines = "<event eventType=\"callEvent\"><eventData>\r\n<call callId=\"" +
                      Escape(c.callId) + "\" extTrackingId=\"ext-" + Escape(c.callId) +
                      "\">\r\n<remoteNumber>" + Escape(c.remoteNumber) + "</remoteNumber>\r\n";
  if (!c.secondRemoteNumber.empty())
    lines += "<remoteParty><remoteNumber>" + Escape(c.secondRemoteNumber) +
             "</remoteNumber></remoteParty>\r\n";
  lines += "<state>" + Escape(c.state) + "</state>\r\n<personality>" + Escape(c.personality) +
           "</personality>\r\n</call>\r\n</eventData></event>";
  return Document(lines);
}

// Searches from the newest connection back. The shared pointer keeps the Conn alive after mu_ is
// released, even if it is reaped meanwhile.
std::shared_ptr<CapServer::Conn> CapServer::FindUser(const std::string& userId) {
  std::lock_guard lock(mu_);
  for (auto it = conns_.rbegin(); it != conns_.rend(); ++it)
    if ((*it)->open && (*it)->user == userId) return *it;
  return nullptr;
}

// Sends bytes as given; they need not be a whole document. With 25 bytes and pieces of 10 and 10,
// the last 5 go out in one send; sizes past the end are ignored. writeMu is held through the
// pauses, so no answer lands between the pieces. False means no open connection for the user or a
// failed send.
bool CapServer::Push(const std::string& userId, std::string_view bytes,
                     const std::vector<std::size_t>& pieces) {
  auto conn = FindUser(userId);
  if (!conn) return false;
  std::lock_guard lock(conn->writeMu);
  std::size_t at = 0;
  for (std::size_t size : pieces) {
    if (at >= bytes.size()) break;
    size = std::min(size, bytes.size() - at);
    if (conn->sock.SendAll(bytes.data() + at, static_cast<int>(size)) != 0) return false;
    at += size;
    // A pause so that the pieces leave as separate segments; the client must
    // give the same result however they arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (at < bytes.size())
    return conn->sock.SendAll(bytes.data() + at, static_cast<int>(bytes.size() - at)) == 0;
  return true;
}

bool CapServer::PushCall(const std::string& userId, const CapCall& call) {
  return Push(userId, CallDocument(call));
}

// Only shuts the socket down; the reader wakes, closes it and marks the connection ended, which
// may be after this returns.
bool CapServer::Close(const std::string& userId) {
  auto conn = FindUser(userId);
  if (!conn) return false;
  std::lock_guard lock(conn->writeMu);
  conn->sock.Shutdown();
  return true;
}

bool CapServer::Reset(const std::string& userId) {
  auto conn = FindUser(userId);
  if (!conn) return false;
  std::lock_guard lock(conn->writeMu);
  // Set before the shutdown, because the reader looks at it as soon as it wakes with zero bytes.
  conn->resetRequested.store(true);
  if (conn->sock.IsOpen()) shutdown(conn->sock.fd(), SHUT_RD);  // wakes the reader
  return true;
}

// An account with the same id is replaced; the next registerRequest sees the new one.
void CapServer::AddAccount(CapAccount account) {
  std::lock_guard lock(mu_);
  std::string id = account.id;
  accounts_[id] = std::move(account);
}

// Applies to later registerAuthentication commands. A connection keeps the nonce it was given, so
// a change between its two steps does not spoil its proof.
void CapServer::SetNonce(std::optional<std::string> nonce) {
  std::lock_guard lock(mu_);
  nonce_ = std::move(nonce);
}

void CapServer::SetAuthenticationFailure(std::optional<std::string> cause) {
  std::lock_guard lock(mu_);
  authFailure_ = std::move(cause);
}

void CapServer::SetDuplicateFailure(std::optional<std::string> cause) {
  std::lock_guard lock(mu_);
  duplicateFailure_ = std::move(cause);
}

// The count is shared by all connections, and a new count replaces what was left.
void CapServer::SilenceRegisterAuthentications(int count) {
  std::lock_guard lock(mu_);
  silenceAuth_ = count;
}

void CapServer::SilenceRegisterRequests(int count) {
  std::lock_guard lock(mu_);
  silenceRequest_ = count;
}

// One type is held at a time, so naming another releases the first; the notify wakes readers
// waiting in Handle.
void CapServer::HoldAnswersTo(std::string commandType) {
  std::lock_guard lock(mu_);
  holdAnswersTo_ = std::move(commandType);
  cv_.notify_all();
}

void CapServer::SetCallEvents(bool on) {
  std::lock_guard lock(mu_);
  callEvents_ = on;
}

std::vector<CapReceived> CapServer::Received() {
  std::lock_guard lock(mu_);
  return received_;
}

// pred runs with mu_ held, so it must use the list it is given and not call methods that lock mu_.
// It is tested before the first wait, so documents already recorded count.
bool CapServer::WaitReceived(const std::function<bool(const std::vector<CapReceived>&)>& pred,
                             std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return pred(received_); });
}

int CapServer::CountReceived(std::string_view commandType) {
  std::lock_guard lock(mu_);
  return static_cast<int>(std::count_if(received_.begin(), received_.end(), [&](const auto& r) {
    return r.commandType == commandType;
  }));
}

// Counts every connection accepted since the start, ended ones included.
int CapServer::Connections() {
  std::lock_guard lock(mu_);
  return nextConn_ - 1;
}

int CapServer::OpenConnections() {
  std::lock_guard lock(mu_);
  return OpenLocked();
}

// The caller must hold mu_.
int CapServer::OpenLocked() const {
  return static_cast<int>(
      std::count_if(conns_.begin(), conns_.end(), [](const auto& c) { return c->open; }));
}

bool CapServer::WaitOpenConnections(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return OpenLocked() == count; });
}

int CapServer::RegisteredUsers() {
  std::lock_guard lock(mu_);
  return RegisteredLocked();
}

// The caller must hold mu_. An ended connection keeps its user, so open is tested too.
int CapServer::RegisteredLocked() const {
  return static_cast<int>(std::count_if(conns_.begin(), conns_.end(),
                                        [](const auto& c) { return c->open && !c->user.empty(); }));
}

// Waits for exactly count, not for at least count.
bool CapServer::WaitRegisteredUsers(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] { return RegisteredLocked() == count; });
}

}  // namespace sim
