/*
 * Runs script commands against the loaded library on the calling thread while a second thread
 * reads the window its notices are posted to. The two meet in the state guarded by mu_: the reader
 * appends texts to notices_, and the command side searches them and sets holding_ to stop or
 * release the reader. cv_ signals changes in both directions. Load has to succeed before Run,
 * since commands call the export pointers unchecked. Finish ends the reader before the destructor
 * unloads the library.
 */
#include "hosts/drovel/drovel_host.h"

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "hosts/drovel/drovel_module.h"
#include "platform/base/codepage.h"
#include "platform/base/text_quote.h"

namespace drovelhost {

// A quote toggles grouping and is dropped, even inside a word: ab"c d" gives the one word abc d.
// An unclosed quote runs to the end of the line.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      // Marks a word even when nothing follows, so "" yields an empty word instead of vanishing.
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

DrovelHost::DrovelHost(int eventMsg, int errorMsg, std::FILE* out)
    : eventMsg_(eventMsg), errorMsg_(errorMsg), out_(out) {
  // The window is the reader thread's own: on Windows only the thread that
  // made a window reads its messages (and destroys it).
  std::promise<HWND> made;
  std::future<HWND> window = made.get_future();
  // Started in the constructor's body, when mu_, cv_ and the other members are already built,
  // because the reader uses them.
  reader_ = std::thread([this, &made] {
    const HWND hwnd = plat::ui::CreateMessageWindow();
    made.set_value(hwnd);
    if (!hwnd) return;
    ReadWindow(hwnd);
    plat::ui::DestroyWindow(hwnd);
  });
  // Blocks until the reader has made its window or failed to. This also keeps the local promise,
  // captured by reference, alive until its value is set.
  hwnd_ = window.get();
}

DrovelHost::~DrovelHost() {
  Finish();
  if (module_) UnloadDrovel(module_);
}

void DrovelHost::HoldNotices(bool hold) {
  std::lock_guard lock(mu_);
  holding_ = hold;
  cv_.notify_all();
}

void DrovelHost::Finish() {
  // Run and the destructor both call this; after the first join the second call does nothing.
  if (!reader_.joinable()) return;
  // A reader left blocked in PrintNotice could neither record the logouts awaited below nor reach
  // WM_QUIT, and the join would hang.
  HoldNotices(false);
  if (logoutAll_) logoutAll_();
  {
    // LogoutAll waits only briefly for each session; a loaded machine may
    // need longer for the "Logout OK!" of every user still logged in.
    std::unique_lock lock(mu_);
    // PrintNotice wakes this after each notice. On a time-out the shutdown goes on regardless.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return LoggedInLocked().empty(); });
  }
  // WM_QUIT comes after every notice posted so far, so all of them print.
  using namespace plat::ui;  // WM_QUIT is a macro of the system's headers on Windows
  if (hwnd_) PostMessageA(hwnd_, WM_QUIT, 0, 0);
  reader_.join();
}

bool DrovelHost::Load(const std::string& moduleName, std::string* error) {
  if (!hwnd_) {
    *error = "no window for the library's notices";
    return false;
  }
  module_ = LoadDrovel(moduleName, error);
  if (!module_) return false;
  auto sym = [&](const char* name) { return FindDrovelExport(module_, name); };
  login_ = reinterpret_cast<DrovelLoginFn>(sym("Login"));
  logout_ = reinterpret_cast<DrovelLogoutFn>(sym("Logout"));
  logoutAll_ = reinterpret_cast<DrovelLogoutAllFn>(sym("LogoutAll"));
  dial_ = reinterpret_cast<DrovelDialFn>(sym("Dial"));
  redial_ = reinterpret_cast<DrovelReDialFn>(sym("ReDial"));
  hold_ = reinterpret_cast<DrovelCallFn>(sym("Hold"));
  answer_ = reinterpret_cast<DrovelCallFn>(sym("Answer"));
  hangup_ = reinterpret_cast<DrovelCallFn>(sym("Hangup"));
  // module_ stays set on this failure, so the destructor still unloads the library.
  if (!login_ || !logout_ || !logoutAll_ || !dial_ || !redial_ || !hold_ || !answer_ || !hangup_) {
    *error = moduleName + ": an export of the library is missing";
    return false;
  }
  return true;
}

// Ignores holding_, so command lines print while notices are held back.
void DrovelHost::Print(const std::string& line) {
  std::lock_guard lock(mu_);
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
}

void DrovelHost::ReadWindow(HWND hwnd) {
  plat::ui::MSG m{};
  // GetMessageA returns 0 for WM_QUIT and -1 for an error; both end the loop.
  while (plat::ui::GetMessageA(&m, hwnd, 0, 0) > 0) {
    const bool notice =
        static_cast<int>(m.message) == eventMsg_ || static_cast<int>(m.message) == errorMsg_;
    if (!notice && HandleOtherMessage(m)) continue;
    const char* kind = static_cast<int>(m.message) == eventMsg_   ? "event"
                       : static_cast<int>(m.message) == errorMsg_ ? "error"
                                                                  : "message";
    // Without text nothing joins notices_, so a wait can't match this notice.
    if (m.lParam == 0) {
      PrintNotice(std::string(kind) + " (no text)", nullptr);
      continue;
    }
    // Copied before the next message is taken: the text is valid until then.
    const std::string text = plat::AnsiToUtf8(reinterpret_cast<const char*>(m.lParam));
    PrintNotice(std::string(kind) + " " + plat::QuoteText(text), &text);
  }
}

void DrovelHost::PrintNotice(const std::string& line, const std::string* text) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return !holding_; });
  std::fprintf(out_, "%s\n", line.c_str());
  std::fflush(out_);
  if (text) {
    notices_.push_back(*text);
    // Set under the same lock as the append, so the next notice is blocked before the waiting
    // thread even wakes.
    if (waitText_ && text->find(*waitText_) != std::string::npos) holding_ = true;
  }
  cv_.notify_all();
}

// Replays the notices in order: "[u1]Login OK!" has its bracket at index 3, giving user "u1" and
// rest "Login OK!". A later "[u1]Logout OK!" removes the user again.
std::set<std::string> DrovelHost::LoggedInLocked() const {
  std::set<std::string> in;
  for (const std::string& n : notices_) {
    const std::size_t close = n.find(']');
    if (n.empty() || n[0] != '[' || close == std::string::npos) continue;
    const std::string user = n.substr(1, close - 1);
    const std::string_view rest = std::string_view(n).substr(close + 1);
    if (rest == "Login OK!") in.insert(user);
    if (rest == "Logout OK!") in.erase(user);
  }
  return in;
}

bool DrovelHost::Wait(const std::string& text, int seconds) {
  std::unique_lock lock(mu_);
  auto seen = [&] {
    for (std::size_t i = waitFrom_; i < notices_.size(); ++i) {
      if (notices_[i].find(text) != std::string::npos) {
        // A match at index 1 makes the next wait start at index 2. A time-out leaves waitFrom_
        // alone, so the notices already searched still count.
        waitFrom_ = i + 1;
        return true;
      }
    }
    return false;
  };
  bool found = seen();
  if (!found) {
    // The reader holds the notices again as soon as it has printed the one
    // waited for, so that those after it print after the next command.
    waitText_ = &text;
    holding_ = false;
    cv_.notify_all();
    found = cv_.wait_for(lock, std::chrono::seconds(seconds), seen);
    // The pointer refers to the caller's string and must not outlive this call.
    waitText_ = nullptr;
  }
  holding_ = true;
  return found;
}

int DrovelHost::RunLine(const std::vector<std::string>& w) {
  const std::string& cmd = w[0];
  // A missing optional word becomes an empty string, so "dial USER" passes "" as the number.
  auto ansi = [&](std::size_t i) { return i < w.size() ? plat::Utf8ToAnsi(w[i]) : std::string(); };
  auto result = [&](int r) { Print("= " + std::to_string(r)); };
  const std::size_t n = w.size();
  if (cmd == "login" && n == 5) {
    result(login_(ansi(1).c_str(), std::atoi(w[2].c_str()), hwnd_, eventMsg_, errorMsg_,
                  ansi(3).c_str(), ansi(4).c_str()));
  } else if (cmd == "logout" && n == 2) {
    result(logout_(ansi(1).c_str()));
  } else if (cmd == "logout-all" && n == 1) {
    logoutAll_();
  } else if (cmd == "dial" && (n == 2 || n == 3)) {
    dial_(ansi(1).c_str(), ansi(2).c_str());
  } else if (cmd == "redial" && n == 2) {
    redial_(ansi(1).c_str());
  } else if ((cmd == "hold" || cmd == "answer" || cmd == "hangup") && (n == 2 || n == 3)) {
    DrovelCallFn fn = cmd == "hold" ? hold_ : cmd == "answer" ? answer_ : hangup_;
    result(fn(ansi(1).c_str(), ansi(2).c_str()));
  } else if (cmd == "wait" && (n == 2 || n == 3)) {
    const int seconds = n == 3 ? std::atoi(w[2].c_str()) : 10;
    if (!Wait(w[1], seconds)) {
      Print("wait: no notice with " + plat::QuoteText(w[1]) + " within " + std::to_string(seconds) +
            " s");
      return 2;
    }
  } else if (cmd == "sleep" && n == 2) {
    // Run holds the notices again when it reads the next line.
    HoldNotices(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(w[1].c_str())));
  } else {
    Print("bad command: " + plat::QuoteText(cmd) + " (see --help)");
    return 1;
  }
  return 0;
}

int DrovelHost::Run(std::istream& script) {
  std::string line;
  int status = 0;
  for (;;) {
    // A person typing the script sees the notices while the host waits for
    // the next line.
    if (script.rdbuf()->in_avail() <= 0) HoldNotices(false);
    // A failed command leaves here, before another line is read.
    if (status != 0 || !std::getline(script, line)) break;
    HoldNotices(true);
    const auto words = SplitWords(line);
    if (words.empty() || words[0][0] == '#') continue;
    std::string echo = "> ";
    for (std::size_t i = 0; i < words.size(); ++i) echo += (i ? " " : "") + words[i];
    Print(echo);
    status = RunLine(words);
  }
  Finish();
  return status;
}

}  // namespace drovelhost
