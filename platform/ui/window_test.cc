#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace plat::ui {
namespace {

TEST(WindowTest, MessagesFromSeveralThreadsArriveWholeAndInOrderPerPoster) {
  HWND w = CreateMessageWindow();
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([=] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(PostMessageA(w, WM_USER + t, i, -i));
    });
  std::vector<int> last(kThreads, -1);
  for (int n = 0; n < kThreads * kEach; ++n) {
    MSG m{};
    ASSERT_EQ(GetMessageA(&m, w, 0, 0), 1);
    const int t = static_cast<int>(m.message - WM_USER);
    ASSERT_EQ(m.hwnd, w);
    EXPECT_EQ(static_cast<int>(m.wParam), last[t] + 1);
    EXPECT_EQ(m.lParam, -static_cast<LPARAM>(m.wParam));
    last[t] = static_cast<int>(m.wParam);
  }
  for (auto& p : posters) p.join();
  MSG m{};
  EXPECT_FALSE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
  EXPECT_TRUE(DestroyWindow(w));
}

TEST(WindowTest, FilterPeekAndQuit) {
  HWND w = CreateMessageWindow();
  ASSERT_TRUE(PostMessageA(w, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostMessageA(w, WM_USER + 2, 2, 0));
  ASSERT_TRUE(PostMessageA(w, WM_QUIT, 0, 0));
  MSG m{};
  ASSERT_TRUE(PeekMessageA(&m, w, WM_USER + 2, WM_USER + 2, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_EQ(QueuedMessageCount(w), 3u);
  ASSERT_EQ(GetMessageA(&m, w, WM_USER + 2, WM_USER + 2), 1);
  EXPECT_EQ(m.wParam, 2u);
  ASSERT_EQ(GetMessageA(&m, w, 0, 0), 1);
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(GetMessageA(&m, w, 0, 0), 0);  // WM_QUIT
  EXPECT_EQ(MsgWaitForWindow(w, 10), WAIT_TIMEOUT);
  DestroyWindow(w);
}

TEST(WindowTest, DestroyedHandleStaysInvalidAndWakesReaders) {
  HWND w = CreateMessageWindow();
  std::thread reader([&] {
    MSG m{};
    EXPECT_EQ(GetMessageA(&m, w, 0, 0), -1);
  });
  // The reader may or may not be blocked yet; either way it must see -1.
  ASSERT_TRUE(DestroyWindow(w));
  reader.join();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
  EXPECT_EQ(MsgWaitForWindow(w, 0), WAIT_FAILED);
  EXPECT_FALSE(DestroyWindow(w));
  HWND other = CreateMessageWindow();
  EXPECT_NE(other, w);  // never reused
  DestroyWindow(other);
}

TEST(WindowTest, FullQueueRefusesPosts) {
  HWND w = CreateMessageWindow();
  for (std::size_t i = 0; i < kMaxPostedMessages; ++i) ASSERT_TRUE(PostMessageA(w, WM_USER, i, 0));
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
  MSG m{};
  ASSERT_EQ(GetMessageA(&m, w, 0, 0), 1);
  EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
  DestroyWindow(w);
}

}  // namespace
}  // namespace plat::ui
