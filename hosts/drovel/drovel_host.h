// The Drovel host: loads libDrovel.so (Drovel.dll) the way a host application would,
// gives it a window, runs commands from a script and prints every notice the
// library posts, as it arrives.
//
// Commands, one a line (words split on blanks, "double quotes" group words,
// # starts a comment line):
//   login SERVER PORT USER PASSWORD     Login with the host's window
//   logout USER | logout-all
//   dial USER [NUMBER] | redial USER
//   hold USER CALLID | answer USER CALLID | hangup USER CALLID
//   wait TEXT [SECONDS]   until a notice whose text holds TEXT arrives
//                         (default 10 s); only notices after the last
//                         matched one count; a time-out fails the script
//   sleep MS              pause, notices keep printing
// Output lines: "> command" for each command, "= N" for an export's result,
// "event TEXT" / "error TEXT" for each notice (text as UTF-8, quoted with
// control characters escaped), "error (no text)" for a notice without text.
// Notices print while the host waits (a wait until its notice has printed,
// sleep, the end of the script, or the next line of a script typed in); one
// that arrives while the commands between two waits run prints after them,
// so that a script's output comes in one order however the threads are
// scheduled.
//
// Threads: Run runs the commands on the calling thread; a reader thread of
// the host's own makes the window, reads it and prints (on Windows a real
// user32 window and its thread's message loop). Text is converted to UTF-8 on
// the reader thread before the next message is taken. At the end of Run the
// host calls LogoutAll, waits (up to 10 s) for the "Logout OK!" of every user
// still logged in, prints the notices that follow it, and stops the reader;
// the destructor unloads the library.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <istream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capclient/drovel.h"

namespace drovelhost {

class DrovelHost {
 public:
  DrovelHost(int eventMsg, int errorMsg, std::FILE* out);
  ~DrovelHost();
  DrovelHost(const DrovelHost&) = delete;
  DrovelHost& operator=(const DrovelHost&) = delete;

  // Loads the library ("Drovel.dll" stands for libDrovel.so in the same
  // folder). False with the loader's text in *error.
  bool Load(const std::string& moduleName, std::string* error);
  // Runs every command; 0 when all ran, 1 on a bad command, 2 on a wait that
  // timed out. Stops at the first failure.
  int Run(std::istream& script);

 private:
  int RunLine(const std::vector<std::string>& words);
  bool Wait(const std::string& text, int seconds);
  void ReadWindow(HWND hwnd);
  void Print(const std::string& line);
  // The reader's print of a notice: waits while notices are held; text, when
  // given, joins notices_.
  void PrintNotice(const std::string& line, const std::string* text);
  void HoldNotices(bool hold);
  void Finish();
  // Users whose last session notice was "Login OK!" (mu_ held).
  std::set<std::string> LoggedInLocked() const;

  const int eventMsg_;
  const int errorMsg_;
  std::FILE* const out_;
  void* module_ = nullptr;
  HWND hwnd_ = nullptr;
  std::thread reader_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> notices_;  // UTF-8 texts in order of arrival
  std::size_t waitFrom_ = 0;
  bool holding_ = false;                   // notices wait to print while the commands run
  const std::string* waitText_ = nullptr;  // what a running wait looks for

  DrovelLoginFn login_ = nullptr;
  DrovelLogoutFn logout_ = nullptr;
  DrovelLogoutAllFn logoutAll_ = nullptr;
  DrovelDialFn dial_ = nullptr;
  DrovelReDialFn redial_ = nullptr;
  DrovelCallFn hold_ = nullptr;
  DrovelCallFn answer_ = nullptr;
  DrovelCallFn hangup_ = nullptr;
};

// Splits a script line into words (see above).
std::vector<std::string> SplitWords(const std::string& line);

}  // namespace drovelhost
