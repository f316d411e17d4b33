// windowprobe: what Drovel relies on of the platform's windows, printed so
// that the Linux window table and the system's windows (Windows) can be
// compared line by line (tests/wine/cases/drovel_window_texts.case).
//
// A reader thread makes the window and reads it, as a host's window thread
// does; the main thread posts texts to it, as Drovel's threads do. Printed:
// whether every text arrived whole and in order, whether the text in hand
// stayed whole while more were posted and queued behind it, and whether a
// post to a window that is gone is refused.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/base/program_args.h"
#include "platform/ui/window.h"

namespace {

constexpr UINT kTextMsg = 0x0400 + 7;  // WM_USER + 7
constexpr int kTexts = 2000;

std::string TextOf(int i) { return "text " + std::to_string(i) + " " + std::string(i % 300, 'x'); }

struct Shared {
  std::mutex mu;
  std::condition_variable cv;
  HWND hwnd = nullptr;
  bool made = false;
  bool firstTaken = false;
  bool morePosted = false;
};

}  // namespace

int main(int argc, char** argv) {
  plat::ProgramArguments(argc, argv);  // plain bytes on standard output
  Shared s;
  int whole = 0, inOrder = 0;
  bool inHandWhole = false;
  std::thread reader([&] {
    const HWND hwnd = plat::ui::CreateMessageWindow();
    {
      std::lock_guard lock(s.mu);
      s.hwnd = hwnd;
      s.made = true;
    }
    s.cv.notify_all();
    if (!hwnd) return;
    plat::ui::MSG m{};
    int next = 0;
    while (plat::ui::GetMessageA(&m, hwnd, 0, 0) > 0) {
      if (m.message != kTextMsg || m.lParam == 0) continue;
      const char* text = reinterpret_cast<const char*>(m.lParam);
      const std::string expected = TextOf(next);
      if (text == expected && m.wParam == static_cast<WPARAM>(next)) ++inOrder;
      if (std::strncmp(text, "text ", 5) == 0) ++whole;
      if (next == 0) {
        // Hold the first text while the rest are posted behind it.
        std::unique_lock lock(s.mu);
        s.firstTaken = true;
        s.cv.notify_all();
        s.cv.wait(lock, [&] { return s.morePosted; });
        inHandWhole = expected == text;
      }
      ++next;
    }
    plat::ui::DestroyWindow(hwnd);
  });
  HWND hwnd = nullptr;
  {
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return s.made; });
    hwnd = s.hwnd;
  }
  if (!hwnd) {
    std::printf("no window\n");
    reader.join();
    return 1;
  }
  int refused = 0;
  refused += !plat::ui::PostTextMessage(hwnd, kTextMsg, 0, TextOf(0));
  {
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return s.firstTaken; });
  }
  for (int i = 1; i < kTexts; ++i)
    refused += !plat::ui::PostTextMessage(hwnd, kTextMsg, static_cast<WPARAM>(i), TextOf(i));
  {
    std::lock_guard lock(s.mu);
    s.morePosted = true;
  }
  s.cv.notify_all();
  using namespace plat::ui;  // WM_QUIT is a macro of the system's headers on Windows
  PostMessageA(hwnd, WM_QUIT, 0, 0);
  reader.join();
  const bool lateRefused = !plat::ui::PostTextMessage(hwnd, kTextMsg, 0, "late");
  plat::ui::ReleaseTextHooks();
  std::printf("texts posted: %d, refused: %d\n", kTexts - refused, refused);
  std::printf("texts read whole: %d, in order with their wParam: %d\n", whole, inOrder);
  std::printf("the text in hand stayed whole while more were posted: %s\n",
              inHandWhole ? "yes" : "no");
  std::printf("a post to a destroyed window: %s\n", lateRefused ? "refused" : "accepted");
  return whole == kTexts && inOrder == kTexts && inHandWhole && lateRefused ? 0 : 1;
}
