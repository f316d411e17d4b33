// Drovel: a call event pushed by the CAP stand-in until its notice is read
// from the host's window, against a bare loopback echo of the same bytes
// measured in the same run ("ratio_to_echo"); and 1000 concurrent sessions
// logged in to the stand-in: the time to the last "Login OK!", memory and
// threads per session, and the time of LogoutAll.
//
// The stand-in runs in the same process, so the figures per session include
// its reader thread and buffers for that session's connection.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "capclient/session_manager.h"
#include "platform/base/scratch_dir.h"
#include "platform/net/socket.h"
#include "platform/ui/window.h"
#include "sim/cap/cap_server.h"
#include "sim/web/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
double g_echoNs = 0;

const std::string& CallDoc() {
  static const std::string doc =
      sim::CapServer::CallDocument({"call1", "01012345678", "Alerting", "Terminator", ""});
  return doc;
}

// The baseline: one thread sends the document back as it comes.
void BM_LoopbackEcho(benchmark::State& state) {
  plat::net::TcpListener listener;
  if (listener.Listen(sim::PerProcessLoopback(3), 0) != 0) {
    state.SkipWithError("cannot listen");
    return;
  }
  const std::string& doc = CallDoc();
  std::thread echo([&] {
    plat::net::TcpSocket s;
    if (listener.Accept(s, std::chrono::seconds(10)) != 0) return;
    std::string buf(doc.size(), '\0');
    bool closed = false;
    while (s.RecvExact(buf.data(), static_cast<int>(buf.size()), &closed) == 0 && !closed &&
           s.SendAll(buf.data(), static_cast<int>(buf.size())) == 0) {
    }
  });
  plat::net::TcpSocket c;
  if (c.Connect(sim::PerProcessLoopback(3), listener.port(), std::chrono::seconds(5)) != 0) {
    state.SkipWithError("cannot connect");
  } else {
    std::string got(doc.size(), '\0');
    bool closed = false;
    const auto start = Clock::now();
    for (auto _ : state) {
      if (c.SendAll(doc.data(), static_cast<int>(doc.size())) != 0 ||
          c.RecvExact(got.data(), static_cast<int>(got.size()), &closed) != 0) {
        state.SkipWithError("echo failed");
        break;
      }
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (state.iterations() > 0) g_echoNs = ns / static_cast<double>(state.iterations());
  }
  c.Shutdown();
  echo.join();
}
BENCHMARK(BM_LoopbackEcho)->UseRealTime();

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

void BM_PushedCallEvent(benchmark::State& state) {
  Rig rig;
  rig.server.AddAccount({"alice", "pw", "", false});
  if (rig.server.Start(sim::PerProcessLoopback(4), 0) != 0 || rig.Login("alice") != 1 ||
      !rig.Events(1, std::chrono::seconds(20)) ||
      !rig.server.WaitRegisteredUsers(1, std::chrono::seconds(20))) {
    state.SkipWithError("login failed");
    return;
  }
  const std::string& doc = CallDoc();
  const auto start = Clock::now();
  for (auto _ : state) {
    plat::ui::MSG m{};
    if (!rig.server.Push("alice", doc) || plat::ui::GetMessageA(&m, rig.hwnd, 0, 0) != 1) {
      state.SkipWithError("push failed");
      break;
    }
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  if (state.iterations() > 0 && g_echoNs > 0)
    state.counters["ratio_to_echo"] = ns / static_cast<double>(state.iterations()) / g_echoNs;
}
BENCHMARK(BM_PushedCallEvent)->UseRealTime();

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

void BM_ThousandSessions(benchmark::State& state) {
  constexpr int kSessions = 1000;
  for (auto _ : state) {
    Rig rig;
    for (int i = 0; i < kSessions; ++i) rig.server.AddAccount({UserId(i), "pw", "", false});
    if (rig.server.Start(sim::PerProcessLoopback(5), 0) != 0) {
      state.SkipWithError("cannot listen");
      return;
    }
    const long rssBefore = StatusField("VmRSS:"), threadsBefore = StatusField("Threads:");
    const auto start = Clock::now();
    for (int i = 0; i < kSessions; ++i) {
      if (rig.Login(UserId(i)) != 1) {
        state.SkipWithError("login refused");
        return;
      }
    }
    if (!rig.Events(kSessions, std::chrono::seconds(120))) {
      state.SkipWithError("not every session logged in");
      return;
    }
    const double loginMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    rig.server.WaitRegisteredUsers(kSessions, std::chrono::seconds(60));
    const long rssAfter = StatusField("VmRSS:"), threadsAfter = StatusField("Threads:");
    const auto logoutStart = Clock::now();
    rig.manager->LogoutAll();
    const double logoutMs =
        std::chrono::duration<double, std::milli>(Clock::now() - logoutStart).count();
    state.SetIterationTime((loginMs + logoutMs) / 1000);
    state.counters["login_all_ms"] = loginMs;
    state.counters["logoutall_ms"] = logoutMs;
    state.counters["kb_per_session"] = static_cast<double>(rssAfter - rssBefore) / kSessions;
    state.counters["threads_per_session"] =
        static_cast<double>(threadsAfter - threadsBefore) / kSessions;
    if (g_echoNs > 0) state.counters["login_ratio_to_echo"] = loginMs * 1e6 / kSessions / g_echoNs;
  }
}
BENCHMARK(BM_ThousandSessions)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
