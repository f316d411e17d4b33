// The login of a session: connection, registration with the password proof,
// acknowledgement, and the synchronous exchange used until the receive loop
// runs.
//
// Bounds of server values: a nonce longer than kMaxNonceBytes fails the
// registerAuthentication step ("인증등록"), a userUid longer than
// kMaxUserUidBytes fails the registerRequest step ("등록요청-아이디나 패스워드를
// 확인하세요."); neither is cut, since a cut value could only give a wrong proof
// or a uid the server does not know. Replies are collected up to
// kReplyCapacity bytes (a piece that would pass it is dropped). The whole of
// a reply must come within ReplyTimeoutMs of its request's send, however the
// server trickles it or floods without the closing tag.
#include <string>

#include "capclient/cap_document.h"
#include "capclient/cap_text.h"
#include "capclient/cap_thread.h"
#include "capclient/secure_password.h"
#include "capclient/session_manager.h"
#include "platform/net/readiness.h"
#include "platform/net/socket_error.h"
#include "platform/net/socket_options.h"

namespace drovel {

// The Winsock numbers by their names (the system's own on Windows).
using namespace plat::net;

namespace {

constexpr int kRetryLogin = -1000;  // RegisterUser: start a new attempt

int CountDocumentEnds(std::string_view text) {
  int n = 0;
  for (std::size_t p = 0; (p = text.find(kCapDocumentEnd, p)) != std::string_view::npos;
       p += kCapDocumentEnd.size())
    ++n;
  return n;
}

bool IsSocketCreationError(int wsa) {
  using namespace plat::net;
  return wsa == WSAEMFILE || wsa == WSAENOBUFS || wsa == WSAEAFNOSUPPORT || wsa == WSAEACCES;
}

}  // namespace

void CCapThread::DoLogin() {
  for (;;) {
    ResetConnection();
    ++attempts_;
    if (stop_.load()) return;
    if (OpenConnection() == -1) {
      if (stop_.load()) return;
      Notice(NoticeText::kConnectFailed, {args_.userId, ValueText(NoticeValue::kInvalidSocket)});
      FailLogin();
      return;
    }
    if (stop_.load()) return;
    const int registered = RegisterUser();
    if (stop_.load()) return;
    if (registered == kRetryLogin) continue;
    if (registered < 0) {
      FailLogin();
      return;
    }
    StartReceiving();
    if (SendAcknowledgement() == 1) {
      PostLoginOk();
      return;
    }
    if (stop_.load()) return;
    Notice(NoticeText::kConnectFailed, {args_.userId, ValueText(NoticeValue::kAckFailed)});
    FailLogin();
    return;
  }
}

void CCapThread::FailLogin() {
  Lock();
  manager_->Unlist(this);
  Unlock();
  PostCommand(kCommandStop);
}

int CCapThread::OpenConnection() {
  {
    std::lock_guard lock(fdMu_);
    if (sock_.IsOpen()) return sock_.fd();
  }
  plat::net::TcpSocket s;
  const int rc =
      s.Connect(args_.server, args_.port, std::chrono::milliseconds(settings_.connectTimeoutMs));
  if (rc != 0) {
    if (stop_.load()) return -3;
    if (IsSocketCreationError(rc)) {
      Notice(NoticeText::kOpenSocket, {args_.userId, std::to_string(rc)});
      return -2;
    }
    Notice(NoticeText::kConnectError, {args_.userId, std::to_string(rc)});
    ResetConnection();
    return -3;
  }
  {
    std::lock_guard send(sendMu_);
    std::lock_guard fd(fdMu_);
    sock_ = std::move(s);
    if (stop_.load()) sock_.Shutdown();  // a Logout came during the connect
  }
  // The reply wait is bounded by the exchange itself; the send time-out bounds
  // how long a full socket can hold the send lock.
  if (const int err = plat::net::SetSocketTimeouts(
          sock_.fd(), std::chrono::milliseconds(settings_.replyTimeoutMs),
          std::chrono::milliseconds(settings_.sendTimeoutMs));
      err != 0) {
    Notice(NoticeText::kSetsockopt, {args_.userId, std::to_string(err)});
    return -1;
  }
  return sock_.fd();
}

int CCapThread::RegisterUser() {
  if (!HasSocket()) {
    Notice(NoticeText::kConnectFirstLine, {args_.userId});
    return -1;
  }
  const std::string& id = args_.userId;
  const std::string& app = settings_.applicationId;
  std::string reply;
  int r = -1;
  if (auto doc = BuildDocument(CapCommand::kRegisterAuthentication, {id, app}))
    r = ExchangeDocument(*doc, reply, kReplyCapacity, 1);
  else
    Notice(NoticeText::kSendError, {id, std::to_string(WSAEMSGSIZE)});
  if (stop_.load()) return -1;
  std::optional<std::string_view> cause;
  if (r > 0) cause = ExtractFailureCause(reply);
  if (cause) Notice(NoticeText::kAuthError, {id, *cause});
  const std::string_view nonce =
      r > 0 && !cause ? ExtractBetween(reply, "<nonce>", "</nonce>").value_or("") : "";
  if (r <= 0 || cause || nonce.size() > kMaxNonceBytes) {
    Notice(NoticeText::kLoginFailed, {id, ValueText(NoticeValue::kAuthRegistration)});
    return -2;
  }

  const std::string proof = MakeSecurePassword(args_.password, nonce);
  {
    std::lock_guard lock(stateMu_);
    userUid_.clear();
  }
  r = -1;
  if (auto doc = BuildDocument(CapCommand::kRegisterRequest, {id, proof, app}))
    r = ExchangeDocument(*doc, reply, kReplyCapacity, 1);
  else
    Notice(NoticeText::kSendError, {id, std::to_string(WSAEMSGSIZE)});
  if (stop_.load()) return -1;
  cause.reset();
  if (r > 0) cause = ExtractFailureCause(reply);
  if (cause) Notice(NoticeText::kRegisterError, {id, *cause});
  if (r > 0 && !cause) {
    const std::string_view uid = ExtractUserUid(reply);
    if (uid.size() <= kMaxUserUidBytes) {
      std::lock_guard lock(stateMu_);
      userUid_ = uid;
      registeredId_ = id;
      return static_cast<int>(uid.size());
    }
  } else if (r == -100) {
    // No answer in time: the server is taken to hold this user logged in
    // elsewhere; a fresh attempt follows, up to three in the session's life.
    Notice(NoticeText::kLoginFailed, {id, ValueText(NoticeValue::kDuplicateLogin)});
    if (attempts_ <= 2) return kRetryLogin;
    Notice(NoticeText::kLoginFailed, {id, ValueText(NoticeValue::kNoRegisterResponse)});
    return -4;
  }
  Notice(NoticeText::kLoginFailed, {id, ValueText(NoticeValue::kCheckIdPassword)});
  return -5;
}

int CCapThread::SendAcknowledgement() {
  if (!HasSocket()) {
    Notice(NoticeText::kConnectFirst, {args_.userId});
    return -1;
  }
  std::string uid, registered;
  {
    std::lock_guard lock(stateMu_);
    uid = userUid_;
    registered = registeredId_;
  }
  if (uid.empty()) {
    Notice(NoticeText::kLoginFirstUid, {args_.userId, uid});
    return -2;
  }
  auto doc =
      BuildDocument(CapCommand::kAcknowledgement, {uid, registered, settings_.applicationId});
  if (!doc) {
    Notice(NoticeText::kSendError, {args_.userId, std::to_string(WSAEMSGSIZE)});
    return -3;
  }
  std::string reply;
  return ExchangeDocument(*doc, reply, kReplyCapacity, 2) < 0 ? -3 : 1;
}

int CCapThread::SendDocument(const std::string& document) {
  int rc;
  {
    std::lock_guard lock(sendMu_);
    rc = sock_.IsOpen() ? sock_.SendAll(document.data(), static_cast<int>(document.size()))
                        : WSAENOTSOCK;
  }
  lastSend_.store(CapSeconds());
  if (rc != 0) {
    if (!stop_.load() && !closing_.load())
      Notice(NoticeText::kSendError, {args_.userId, std::to_string(rc)});
    return -1;
  }
  return static_cast<int>(document.size());
}

int CCapThread::ExchangeDocument(const std::string& document, std::string& reply,
                                 std::size_t capacity, int expected) {
  reply.clear();
  if (SendDocument(document) < 0) return -1;
  if (receiver_.joinable()) return 0;  // replies come through the receive loop
  // Until the receive loop runs only this thread opens or closes the socket.
  const int fd = sock_.fd();
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.replyTimeoutMs);
  char buf[4092];
  while (CountDocumentEnds(reply) < expected) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const auto ready = left.count() > 0 ? plat::net::WaitReadable(fd, left, nullptr)
                                        : plat::net::WaitResult::kTimeout;
    if (stop_.load()) return -1;
    if (ready == plat::net::WaitResult::kTimeout) {
      Notice(NoticeText::kTimedOut, {args_.userId});
      return -100;
    }
    int err = 0;
    const int n = ready == plat::net::WaitResult::kReady ? sock_.Recv(buf, sizeof buf, &err) : -1;
    if (stop_.load()) return -1;
    if (n == 0) {
      Notice(NoticeText::kClosedByServer, {args_.userId});
      ResetConnection();
      return 0;
    }
    if (n < 0) {
      if (err == WSAETIMEDOUT || err == WSAEWOULDBLOCK) {
        Notice(NoticeText::kTimedOut, {args_.userId});
        return -100;
      }
      Notice(NoticeText::kSocketError, {args_.userId});
      return -1;
    }
    if (reply.size() + static_cast<std::size_t>(n) < capacity) reply.append(buf, n);
  }
  return static_cast<int>(reply.size());
}

void CCapThread::ResetConnection() {
  closing_.store(true);
  if (receiver_.joinable()) {
    receiving_.store(false);
    {
      std::lock_guard lock(fdMu_);
      sock_.Shutdown();
    }
    receiver_.join();
  }
  CloseAndForget();
  closing_.store(false);
}

}  // namespace drovel
