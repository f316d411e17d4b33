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

TEST(WindowTest, FullQueueRefusesPostsAndCountsThem) {
  HWND w = CreateMessageWindow();
  for (std::size_t i = 0; i < kMaxPostedMessages; ++i) ASSERT_TRUE(PostMessageA(w, WM_USER, i, 0));
  EXPECT_EQ(DroppedMessageCount(w), 0u);
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
  EXPECT_FALSE(PostTextMessage(w, WM_USER, 4, "lost"));
  EXPECT_EQ(DroppedMessageCount(w), 2u);
  MSG m{};
  ASSERT_EQ(GetMessageA(&m, w, 0, 0), 1);
  EXPECT_TRUE(PostMessageA(w, WM_USER, 0, 0));
  EXPECT_EQ(DroppedMessageCount(w), 2u);
  DestroyWindow(w);
  EXPECT_EQ(DroppedMessageCount(w), 0u);
}

// A text message carries its own copy: however far behind the reader is, each
// message reads its own text, whole, with embedded bytes kept; the copy stays
// readable while the taking thread handles it (ASan catches a text freed or
// reused before that).
TEST(WindowTest, EveryTextMessageKeepsItsOwnTextUntilItsReaderIsDone) {
  HWND w = CreateMessageWindow();
  auto text = [](std::size_t i) {
    return "notice " + std::to_string(i) + std::string(i % 7, '\xB0') + "\tend";
  };
  std::thread poster([&] {
    for (std::size_t i = 0; i < kMaxPostedMessages; ++i) {
      std::string t = text(i);
      ASSERT_TRUE(PostTextMessage(w, WM_USER, i, t));
      t.assign(t.size(), 'X');  // the poster's buffer is its own
    }
  });
  poster.join();
  ASSERT_EQ(QueuedMessageCount(w), kMaxPostedMessages);
  MSG peeked{};
  ASSERT_TRUE(PeekMessageA(&peeked, w, 0, 0, PM_NOREMOVE));
  EXPECT_STREQ(reinterpret_cast<const char*>(peeked.lParam), text(0).c_str());
  for (std::size_t i = 0; i < kMaxPostedMessages; ++i) {
    MSG m{};
    ASSERT_EQ(i % 2 ? GetMessageA(&m, w, 0, 0) : PeekMessageA(&m, w, 0, 0, PM_REMOVE), 1);
    ASSERT_EQ(m.wParam, i);
    // Looking at the queue while handling the message leaves its text alone.
    MSG next{};
    PeekMessageA(&next, w, 0, 0, PM_NOREMOVE);
    ASSERT_STREQ(reinterpret_cast<const char*>(m.lParam), text(i).c_str());
  }
  DestroyWindow(w);
}

TEST(WindowTest, UnreadTextsGoWithTheWindow) {
  HWND w = CreateMessageWindow();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(PostTextMessage(w, WM_USER, 0, std::string(500, 'a')));
  // LeakSanitizer reports the texts if destroying the window kept them.
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(PostTextMessage(w, WM_USER, 0, "late"));
}

}  // namespace
}  // namespace plat::ui
