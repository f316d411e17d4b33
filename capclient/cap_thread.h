// CCapThread: one CAP user session. It holds the server address and the
// credentials given to Login, owns the TCP socket, a worker thread (the
// CThread part: login, then the host's commands) and, once logged in, a
// receive thread (documents pushed by the server, disconnection, keep-alive).
//
// Ownership: the session manager owns every session (session_manager.h) and
// frees one only after both of its threads have ended and been joined: the
// destructor asks the worker to stop and joins it, and the worker's last step
// (DoLogout, through ResetConnection) joins the receive thread. The socket is
// shut down before a thread that may block on it is joined, and closed only
// after: a descriptor number is reused at once on Linux.
//
// Threads and locks:
// - SetPendingCommand and RequestStop run on the host's threads; the pending
//   command is guarded by the command lock, which the worker releases before
//   it sends.
// - The worker runs DoLogin, ProcessCommand and DoLogout; the receive thread
//   runs ReceiveLoop and may reset the connection itself when the server
//   closes it. `sendMu_` (the send lock) serialises whole documents of the
//   two threads; `fdMu_` guards opening, shutting down and closing the
//   socket (order: send lock, then fd lock). Only the worker opens the socket
//   and only the worker starts and joins the receive thread.
// - Every notice goes to the session's window as a message that carries its
//   own text (notices.h).
//
// Bounds (checked by CSessionManager::Login before a session is made): the
// user id is at most kMaxUserIdBytes bytes, server and password at most 79.
// From the server: a nonce over kMaxNonceBytes or a userUid over
// kMaxUserUidBytes makes the registration step fail with its usual notices
// (see cap_thread_login.cc); failure causes are cut to the notice bound.
#pragma once

#include <atomic>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "capclient/cap_settings.h"
#include "capclient/document_splitter.h"
#include "capclient/notices.h"
#include "capclient/pending_command.h"
#include "capclient/worker_thread.h"
#include "platform/net/socket.h"

namespace drovel {

class CSessionManager;

inline constexpr std::size_t kMaxUserIdBytes = 40;
inline constexpr std::size_t kMaxFieldBytes = 79;
inline constexpr std::size_t kMaxNonceBytes = 50;
inline constexpr std::size_t kMaxUserUidBytes = 40;
inline constexpr std::size_t kReplyCapacity = 10000;

// The time as the session counts it for the keep-alive, in seconds from the
// UTC clock: ((day of month x 24 + hour) x 60 + minute) x 60 + second.
unsigned CapSeconds();

struct CapLoginArgs {
  std::string server;
  int port = 0;
  HWND hwnd = nullptr;
  UINT eventMsg = 0;
  UINT errorMsg = 0;
  std::string userId;
  std::string password;
};

class CCapThread : public CThread {
 public:
  CCapThread(CapLoginArgs args, CapSettings settings, CSessionManager* manager);
  ~CCapThread() override;

  const std::string& userId() const { return args_.userId; }

  // Host threads. Replaces the pending command.
  void SetPendingCommand(std::string text);
  // Host threads: the session was unlisted. Stops a login between its steps
  // (no "Login OK!" follows), shuts the socket down so that a blocked
  // exchange returns, and queues the stop command.
  void RequestStop();
  bool StopRequested() const { return stop_.load(); }

 protected:
  int ThreadHandler() override;
  virtual void ProcessCommand();
  virtual void DoLogin();
  virtual void DoLogout();

 private:
  // Login (cap_thread_login.cc).
  int OpenConnection();
  int RegisterUser();
  int SendAcknowledgement();
  int ExchangeDocument(const std::string& document, std::string& reply, std::size_t capacity,
                       int expected);
  int SendDocument(const std::string& document);
  void ResetConnection();
  void FailLogin();

  // Calls (cap_thread_calls.cc).
  int CallActionStep(const TakenAction& action);

  // Receiving (cap_thread_receive.cc).
  int StartReceiving();
  void ReceiveLoop();
  void SendKeepAlive();
  void ResetFromReceiver(NoticeText notice, bool withText);

  void Notice(NoticeText id, std::initializer_list<std::string_view> values);
  void PostLoginOk();
  bool HasSocket();
  std::string UserUid();
  // Closes the socket and clears the registration and any partial document;
  // on the receive thread, or on the worker once the receive thread is joined.
  void CloseAndForget();

  const CapLoginArgs args_;
  const CapSettings settings_;
  const NoticeTarget target_;
  CSessionManager* const manager_;

  std::mutex commandMu_;  // the command lock
  std::string pending_;

  std::atomic<bool> stop_{false};
  std::mutex stopMu_;  // orders "Login OK!" against RequestStop
  int attempts_ = 0;   // worker only

  std::mutex sendMu_;
  std::mutex fdMu_;
  plat::net::TcpSocket sock_;

  std::mutex stateMu_;  // guards the two ids below
  std::string userUid_;
  std::string registeredId_;

  std::atomic<bool> receiving_{false};
  std::atomic<bool> closing_{false};
  std::thread receiver_;       // started and joined by the worker only
  DocumentSplitter splitter_;  // receive thread only
  std::atomic<unsigned> lastSend_{0};
};

}  // namespace drovel
