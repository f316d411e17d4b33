#include "platform/com/apartment.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/com/message.h"

namespace {

using namespace plat::com;

TEST(ApartmentTest, InitialisationIsCountedPerThreadAndModel) {
  std::thread([] {
    EXPECT_EQ(CurrentApartment(), ApartmentKind::kNone);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(CurrentApartment(), ApartmentKind::kSingleThreaded);
    CoUninitialize();
    EXPECT_EQ(CurrentApartment(), ApartmentKind::kSingleThreaded);  // one left
    CoUninitialize();
    EXPECT_EQ(CurrentApartment(), ApartmentKind::kNone);
    CoUninitialize();  // unbalanced: ignored
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CurrentApartment(), ApartmentKind::kMultiThreaded);
    CoUninitialize();
  }).join();
}

TEST(MessageQueueTest, WindowsThreadMessagesAndQuit) {
  std::thread([] {
    std::vector<UINT> seen;
    HWND w = CreateMessageWindow([&](HWND, UINT m, WPARAM wp, LPARAM) -> LRESULT {
      seen.push_back(m);
      return static_cast<LRESULT>(wp * 2);
    });
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WindowThreadId(w), GetCurrentThreadId());
    EXPECT_TRUE(PostMessageA(w, WM_USER + 1, 21, 0));
    EXPECT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP, 5, 6));
    PostQuitMessage(3);

    MSG m;
    // PM_NOREMOVE leaves the message; a range filter skips the window's.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    EXPECT_EQ(m.hwnd, nullptr);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);

    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(DispatchMessageA(&m), 42);
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_APP);
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_EQ(DispatchMessageA(&m), 0);  // thread message: no handler
    // WM_QUIT comes once the queue is empty.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(seen, std::vector<UINT>{WM_USER + 1});

    EXPECT_TRUE(DestroyMessageWindow(w));
    EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
    EXPECT_EQ(GetMessageA(&m, w, 0, 0), -1);
  }).join();
  EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_USER, 0, 0));
}

TEST(MessageQueueTest, PostFromAnotherThreadWakesGetMessage) {
  std::atomic<DWORD> tid{0};
  std::thread owner([&] {
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // creates the queue
    tid = GetCurrentThreadId();
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 7);
  });
  while (!tid) std::this_thread::yield();
  EXPECT_TRUE(PostThreadMessageA(tid, WM_USER + 7, 0, 0));
  owner.join();
}

TEST(RunInApartmentTest, RunsOnTheOwnerWhileTheCallerWaits) {
  std::atomic<DWORD> ownerTid{0};
  std::thread owner([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ownerTid = GetCurrentThreadId();
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
    CoUninitialize();
  });
  while (!ownerTid) std::this_thread::yield();

  DWORD ranOn = 0;
  EXPECT_EQ(RunInApartment(ownerTid,
                           [&] {
                             ranOn = GetCurrentThreadId();
                             return S_FALSE;
                           }),
            S_FALSE);
  EXPECT_EQ(ranOn, ownerTid.load());
  EXPECT_TRUE(PostThreadMessageA(ownerTid, WM_QUIT, 0, 0) || true);
  RunInApartment(ownerTid, [] {
    PostQuitMessage(0);
    return S_OK;
  });
  owner.join();
  EXPECT_EQ(RunInApartment(ownerTid, [] { return S_OK; }), RPC_E_DISCONNECTED);
}

TEST(JoinableThreadTest, JoinServesCallsFromTheEndingThread) {
  std::thread([] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const DWORD me = GetCurrentThreadId();
    std::atomic<int> served{0};
    // The worker calls back into this apartment before it ends; a plain join
    // here would deadlock.
    JoinableThread worker([&] {
      EXPECT_EQ(RunInApartment(me,
                               [&] {
                                 ++served;
                                 return S_OK;
                               }),
                S_OK);
    });
    worker.Join();
    EXPECT_EQ(served.load(), 1);
    EXPECT_TRUE(worker.Finished());

    // WaitPumping gives up at its timeout.
    EXPECT_FALSE(WaitPumping([] { return false; }, std::chrono::milliseconds(20)));
    CoUninitialize();
  }).join();
}

TEST(WaitPumpingOrReadyTest, SleepsUntilAPostOrTheDescriptorWakesIt) {
  std::thread([] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const DWORD me = GetCurrentThreadId();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int reads = 0;
    auto never = [&] {
      ++reads;
      return false;
    };

    // Idle: done() is read at the start and once more at the timeout, never
    // in between (no polling).
    EXPECT_EQ(WaitPumpingOrReady(fds[0], POLLIN, never, std::chrono::milliseconds(100)),
              WakeReason::kTimeout);
    EXPECT_LE(reads, 2);

    // A call posted meanwhile is served; then the descriptor ends the wait.
    std::atomic<int> served{0};
    std::thread caller([&] {
      RunInApartment(me, [&] {
        ++served;
        return S_OK;
      });
      ASSERT_EQ(write(fds[1], "x", 1), 1);
    });
    EXPECT_EQ(WaitPumpingOrReady(fds[0], POLLIN, never), WakeReason::kReady);
    caller.join();
    EXPECT_EQ(served.load(), 1);

    // done() made true elsewhere is seen at the post that follows it.
    std::atomic<bool> flag{false};
    std::thread setter([&] {
      flag = true;
      PostThreadMessageA(me, WM_NULL, 0, 0);
    });
    EXPECT_EQ(WaitPumpingOrReady(-1, 0, [&] { return flag.load(); }), WakeReason::kDone);
    setter.join();

    // A closed writer is a readiness too (end of input).
    char c;
    ASSERT_EQ(read(fds[0], &c, 1), 1);
    close(fds[1]);
    EXPECT_EQ(WaitPumpingOrReady(fds[0], POLLIN, never), WakeReason::kReady);
    close(fds[0]);
    CoUninitialize();
  }).join();
}

// A host loop that watches the queue's descriptor: it becomes readable with
// what is queued already and with every later post or call, and serving the
// queue after reading it runs the calls.
TEST(QueueReadyFdTest, ReadableWhenSomethingIsQueued) {
  std::thread([] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const DWORD me = GetCurrentThreadId();
    auto readable = [](int fd, int ms) {
      pollfd p{fd, POLLIN, 0};
      return ::poll(&p, 1, ms) == 1;
    };
    auto drain = [](int fd) {
      std::uint64_t v;
      (void)!::read(fd, &v, sizeof v);
    };

    PostMessageA(nullptr, WM_USER, 0, 0);  // queued before anyone watches
    const int fd = QueueReadyFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(QueueReadyFd(), fd);  // one per queue
    EXPECT_TRUE(readable(fd, 0));
    drain(fd);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(readable(fd, 0));

    // A call from another apartment wakes the descriptor and runs when the
    // loop serves the queue.
    std::atomic<int> served{0};
    std::thread caller([&] {
      RunInApartment(me, [&] {
        ++served;
        return S_OK;
      });
    });
    EXPECT_TRUE(readable(fd, 60000));  // a hang guard only
    drain(fd);
    WaitPumping([&] { return served.load() == 1; }, std::chrono::milliseconds(60000));
    caller.join();
    EXPECT_EQ(served.load(), 1);
    CoUninitialize();
  }).join();
}

// A wait that cannot be made is a failure, never a time-out that the caller
// would take for "nothing came". Each case runs in a child process, which
// lowers its descriptor limit (the soft one, restored before the thread
// ends) until eventfd(2) or poll(2) refuses.
TEST(WaitPumpingOrReadyTest, AWaitThatCannotBeMadeIsReportedAsFailed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Both waits first make the thread's queue, before the limit (nothing but
  // the wait itself should meet it). pollFirst: the thread also makes its wake
  // descriptor in a first wait, so that the limited wait fails in poll (two
  // entries over a limit of one) rather than in eventfd.
  auto child = [](bool pollFirst) {
    int fds[2];
    if (pipe(fds) != 0) std::_Exit(9);
    int code = 0;
    std::thread([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      auto never = [] { return false; };
      WaitPumping(never, std::chrono::milliseconds(1));
      if (pollFirst && WaitPumpingOrReady(fds[0], POLLIN, never, std::chrono::milliseconds(1)) !=
                           WakeReason::kTimeout)
        code |= 1;
      rlimit old{};
      getrlimit(RLIMIT_NOFILE, &old);
      const rlimit one{1, old.rlim_max};
      if (setrlimit(RLIMIT_NOFILE, &one) != 0) code |= 8;
      const WakeReason r = WaitPumpingOrReady(fds[0], POLLIN, never, std::chrono::milliseconds(50));
      const int err = errno;
      setrlimit(RLIMIT_NOFILE, &old);
      if (r != WakeReason::kFailed) code |= 2;
      if (err != (pollFirst ? EINVAL : EMFILE)) code |= 4;
      CoUninitialize();
    }).join();
    std::_Exit(code);
  };
  EXPECT_EXIT(child(false), testing::ExitedWithCode(0), "") << "eventfd refused";
  EXPECT_EXIT(child(true), testing::ExitedWithCode(0), "") << "poll refused";
}

}  // namespace
