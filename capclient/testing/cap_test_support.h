// Test fixture of the session tests: a CAP server stand-in on this process's
// loopback address, a private settings folder with a Drovel.ini, a window
// and a session manager of the test's own, and readers of the window's
// notices.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capclient/session_manager.h"
#include "platform/base/codepage.h"
#include "platform/base/scratch_dir.h"
#include "platform/ui/window.h"
#include "sim/cap/cap_server.h"
#include "sim/web/loopback.h"

namespace drovel::testing_support {

inline constexpr int kEventMsg = plat::ui::WM_USER + 1;
inline constexpr int kErrorMsg = plat::ui::WM_USER + 2;

// A library text in code page 949, written as UTF-8 in the tests.
inline std::string K(const char* utf8) { return plat::Utf8ToAnsi(utf8); }

struct Got {
  UINT msg = 0;
  WPARAM wParam = 0;
  bool hasText = false;
  std::string text;
};

class CapFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetAnsiCodePage(949);
    WriteSettings("ReplyTimeoutMs=300\nConnectTimeoutMs=3000\n");
    server_.AddAccount({"alice", "pw-alice", "", false});
    server_.AddAccount({"bob", "pw-bob", "", false});
    ASSERT_EQ(server_.Start(sim::PerProcessLoopback(1), 0), 0);
    hwnd_ = plat::ui::CreateMessageWindow();
    manager_ = std::make_unique<CSessionManager>();
  }
  void TearDown() override {
    manager_.reset();
    server_.Stop();
    plat::ui::DestroyWindow(hwnd_);
  }

  // Lines of [CAP] in the settings file.
  void WriteSettings(const std::string& lines) {
    std::filesystem::create_directories(scratch_ / "exe");
    std::ofstream(scratch_ / "exe/Drovel.ini") << "[CAP]\n" << lines;
  }

  int Login(const char* user, const char* password, HWND w = nullptr, int ev = kEventMsg,
            int err = kErrorMsg) {
    return manager_->Login(server_.address().c_str(), server_.port(), w ? w : hwnd_, ev, err, user,
                           password);
  }

  // The next notice of the window, or nothing within the time.
  std::optional<Got> Next(HWND w = nullptr,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    w = w ? w : hwnd_;
    if (plat::ui::MsgWaitForWindow(w, static_cast<DWORD>(timeout.count())) !=
        plat::ui::WAIT_OBJECT_0)
      return std::nullopt;
    plat::ui::MSG m{};
    if (!plat::ui::PeekMessageA(&m, w, 0, 0, plat::ui::PM_REMOVE)) return std::nullopt;
    Got g{m.message, m.wParam, m.lParam != 0, {}};
    if (m.lParam) g.text = reinterpret_cast<const char*>(m.lParam);
    return g;
  }

  // Reads notices up to and including the first whose text is `text`; their
  // texts in order. Fails the test when it does not come.
  std::vector<std::string> ReadUntil(const std::string& text, HWND w = nullptr) {
    std::vector<std::string> seen;
    for (;;) {
      auto g = Next(w);
      if (!g) {
        ADD_FAILURE() << "no notice \"" << text << "\"; seen " << seen.size();
        return seen;
      }
      seen.push_back(g->text);
      if (g->text == text) return seen;
    }
  }

  void LoginOk(const char* user, const char* password) {
    ASSERT_EQ(Login(user, password), 1);
    const std::string ok = std::string("[") + user + "]Login OK!";
    const auto seen = ReadUntil(ok);
    ASSERT_EQ(seen, std::vector<std::string>{ok});
    // The acknowledgement follows the notice; wait for it so the server has
    // the session registered.
    ASSERT_TRUE(server_.WaitReceived(
        [&](const auto& r) {
          for (const auto& x : r)
            if (x.commandType == "acknowledgement" && x.id == user) return true;
          return false;
        },
        std::chrono::seconds(20)));
  }

  plat::ScratchDir scratch_;
  sim::CapServer server_;
  HWND hwnd_ = nullptr;
  std::unique_ptr<CSessionManager> manager_;
};

}  // namespace drovel::testing_support
