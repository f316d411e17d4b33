// Drovel.
//   drovel_push  a call event pushed by the CAP stand-in until its notice is
//                read from the host's window, against a one-way loopback
//                transfer of the same document (written on this thread, read
//                whole by a reader thread that then wakes this one), as many
//                per round
//   drovel_<N>_login_ms, _kb_per_session, _threads_per_session,
//   _logoutall_ms  growth: N = 100 and 1000 concurrent sessions logged in to
//                the stand-in, the time to the last "Login OK!", memory and
//                threads per session, and the time of LogoutAll
//
// The stand-in runs in the same process, so the figures per session include
// its reader thread and buffers for that session's connection.
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/harness.h"
#include "capclient/session_manager.h"
#include "platform/base/scratch_dir.h"
#include "platform/net/socket.h"
#include "platform/ui/window.h"
#include "sim/cap/cap_server.h"
#include "sim/web/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using zavbench::Check;
constexpr int kPushes = 2000;

const std::string& CallDoc() {
  static const std::string doc =
      sim::CapServer::CallDocument({"call1", "01012345678", "Alerting", "Terminator", ""});
  return doc;
}

// The baseline: this thread writes the document; a reader thread reads it
// whole and wakes this thread, which waits for that.
class OneWay {
 public:
  OneWay() {
    Check(listener_.Listen(sim::PerProcessLoopback(3), 0) == 0, "cannot listen");
    reader_ = std::thread([this] {
      plat::net::TcpSocket s;
      if (listener_.Accept(s, std::chrono::seconds(10)) != 0) return;
      std::string buf(CallDoc().size(), '\0');
      bool closed = false;
      while (s.RecvExact(buf.data(), static_cast<int>(buf.size()), &closed) == 0 && !closed) {
        std::lock_guard<std::mutex> lock(mu_);
        ok_ = ok_ && buf == CallDoc();
        ++read_;
        cv_.notify_all();
      }
    });
    Check(c_.Connect(sim::PerProcessLoopback(3), listener_.port(), std::chrono::seconds(5)) == 0,
          "cannot connect");
  }
  ~OneWay() {
    c_.Shutdown();
    reader_.join();
  }
  void Round(int n) {
    const std::string& doc = CallDoc();
    for (int i = 0; i < n; ++i) {
      long want = 0;
      {
        std::lock_guard<std::mutex> lock(mu_);
        want = read_ + 1;
      }
      Check(c_.SendAll(doc.data(), static_cast<int>(doc.size())) == 0, "write failed");
      std::unique_lock<std::mutex> lock(mu_);
      Check(cv_.wait_for(lock, std::chrono::seconds(10), [&] { return read_ >= want; }) && ok_,
            "document not read");
    }
  }

 private:
  plat::net::TcpListener listener_;
  plat::net::TcpSocket c_;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  long read_ = 0;
  bool ok_ = true;
};

struct Rig {
  plat::ScratchDir scratch;  // first: it sets the environment before any thread
  sim::CapServer server;
  HWND hwnd = plat::ui::CreateMessageWindow();
  std::unique_ptr<drovel::CSessionManager> manager = std::make_unique<drovel::CSessionManager>();
  ~Rig() {
    manager.reset();
    server.Stop();
    plat::ui::DestroyWindow(hwnd);
  }
  // Waits for `count` event notices; false on time-out.
  bool Events(std::size_t count, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (std::size_t got = 0; got < count;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 ||
          plat::ui::MsgWaitForWindow(hwnd, static_cast<DWORD>(left.count())) != 0)
        return false;
      plat::ui::MSG m{};
      while (got < count && plat::ui::PeekMessageA(&m, hwnd, 0, 0, plat::ui::PM_REMOVE))
        if (m.message == plat::ui::WM_USER + 1) ++got;
    }
    return true;
  }
  int Login(const std::string& id) {
    return manager->Login(server.address().c_str(), server.port(), hwnd, plat::ui::WM_USER + 1,
                          plat::ui::WM_USER + 2, id.c_str(), "pw");
  }
};

void PushedCallEvent() {
  Rig rig;
  rig.server.AddAccount({"alice", "pw", "", false});
  Check(rig.server.Start(sim::PerProcessLoopback(4), 0) == 0 && rig.Login("alice") == 1 &&
            rig.Events(1, std::chrono::seconds(20)) &&
            rig.server.WaitRegisteredUsers(1, std::chrono::seconds(20)),
        "login failed");
  OneWay baseline;
  const std::string& doc = CallDoc();
  zavbench::Compare(
      "drovel_push", "2", [&] { baseline.Round(kPushes); },
      [&] {
        for (int i = 0; i < kPushes; ++i) {
          plat::ui::MSG m{};
          Check(rig.server.Push("alice", doc) && plat::ui::GetMessageA(&m, rig.hwnd, 0, 0) == 1 &&
                    m.message == plat::ui::WM_USER + 1,
                "push not delivered");
        }
      });
}

std::string UserId(int i) {
  std::string id = std::to_string(i);
  id.insert(0, 1, 'u');
  return id;
}

long StatusField(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  long v = 0;
  while (in >> k) {
    if (k == key) {
      in >> v;
      return v;
    }
    in.ignore(1 << 12, '\n');
  }
  return 0;
}

void Sessions(int sessions) {
  Rig rig;
  for (int i = 0; i < sessions; ++i) rig.server.AddAccount({UserId(i), "pw", "", false});
  Check(rig.server.Start(sim::PerProcessLoopback(5), 0) == 0, "cannot listen");
  const long rssBefore = StatusField("VmRSS:"), threadsBefore = StatusField("Threads:");
  const auto start = Clock::now();
  for (int i = 0; i < sessions; ++i) Check(rig.Login(UserId(i)) == 1, "login refused");
  Check(rig.Events(static_cast<std::size_t>(sessions), std::chrono::seconds(120)),
        "not every session logged in");
  const double loginMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  Check(
      rig.server.WaitRegisteredUsers(static_cast<std::size_t>(sessions), std::chrono::seconds(60)),
      "not every session registered");
  const long rssAfter = StatusField("VmRSS:"), threadsAfter = StatusField("Threads:");
  const auto logoutStart = Clock::now();
  rig.manager->LogoutAll();
  const double logoutMs =
      std::chrono::duration<double, std::milli>(Clock::now() - logoutStart).count();
  const std::string name = "drovel_" + std::to_string(sessions);
  zavbench::PrintFigure(name + "_login_ms", loginMs, "ms");
  zavbench::PrintFigure(name + "_kb_per_session",
                        static_cast<double>(rssAfter - rssBefore) / sessions, "KB");
  zavbench::PrintFigure(name + "_threads_per_session",
                        static_cast<double>(threadsAfter - threadsBefore) / sessions, "threads");
  zavbench::PrintFigure(name + "_logoutall_ms", logoutMs, "ms");
}

}  // namespace

int main() {
  PushedCallEvent();
  Sessions(100);
  Sessions(1000);
}
