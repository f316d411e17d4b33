// drovelhost as a person runs it: a script against the CAP stand-in, the
// notices on standard output.
#include "hosts/drovel/drovel_host.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/scratch_dir.h"
#include "sim/cap/cap_server.h"
#include "sim/web/loopback.h"

namespace drovelhost {
namespace {

struct HostRun {
  // Stays -1 when no pipe could be made, and is -1 as well for a program ended by a signal, so it
  // never equals a real exit status.
  int status = -1;
  std::string out;
};

// Runs the built program in a child process with its output on a pipe, reads that pipe to its end,
// then collects the exit status. Standard input is inherited unchanged.
HostRun RunHost(const std::vector<std::string>& args) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // Both streams share the pipe, so error texts such as "bad command" land in out together with
    // the notices.
    dup2(pipeFds[1], 1);
    dup2(pipeFds[1], 2);
    // After the dup2 calls descriptors 1 and 2 carry the pipe, and the first pair is no longer
    // needed.
    close(pipeFds[0]);
    close(pipeFds[1]);
    // execv wants writable char pointers with a null at the end. They point into program and args,
    // which both live until the call.
    std::vector<char*> argv;
    static std::string program = ZAV_DROVELHOST;
    argv.push_back(program.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process; 127 is the shell's status for a command that was not found.
    _exit(127);
  }
  // The parent's copy of the write end must go, or read would never see the end of the stream
  // after the child exits.
  close(pipeFds[1]);
  HostRun r;
  char buf[4096];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) r.out.append(buf, n);
  close(pipeFds[0]);
  int st = 0;
  // Waiting comes after reading: a child that fills the pipe blocks until someone reads, so the
  // other order could hang.
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class DrovelHostTest : public testing::Test {
 protected:
  void SetUp() override {
    server_.AddAccount({"alice", "pw-alice", "", false});
    // Port 0 is asked for, so LoginLine takes the port from the server and must be called after
    // this.
    ASSERT_EQ(server_.Start(sim::PerProcessLoopback(2), 0), 0);
  }
  std::string Script(const std::string& body) {
    const std::string path = scratch_ / "script.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out. A second call in the same test overwrites the first script.
    std::ofstream(path) << body;
    return path;
  }
  std::string LoginLine() {
    return "login " + server_.address() + " " + std::to_string(server_.port()) +
           " alice pw-alice\n";
  }
  plat::ScratchDir scratch_;
  sim::CapServer server_;
};

TEST_F(DrovelHostTest, LogsInDialsSeesTheCallHangsUpAndLogsOut) {
  // The waits pace the script: the hangup names call1, so it is sent after the Alerting notice
  // that brings this id has arrived.
  const HostRun r = RunHost({"--library", ZAV_DROVEL_MODULE,
                             Script(LoginLine() + "wait \"Login OK!\"\n"
                                                  "dial alice 01012345678\n"
                                                  "wait Alerting\n"
                                                  "hangup alice call1\n"
                                                  "wait Released\n"
                                                  "logout alice\n"
                                                  "wait \"Logout OK!\"\n")});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* line : {"> login", "event \"[alice]Login OK!\"\n",
                           "event \"[alice]\\tC\\t01012345678\\tAlerting\\tOriginator\\tcall1\"\n",
                           "> hangup alice call1\n= 1\n",
                           "event \"[alice]\\tC\\t01012345678\\tReleased\\tOriginator\\tcall1\"\n",
                           // Logout's own notice comes before Logout returns; it
                           // prints after the command's result, at the wait.
                           "> logout alice\n= 1\n> wait Logout OK!\nevent \"[alice]Logout OK!\"\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n---\n" << r.out;
  // One callAction for the dial and one for the hangup.
  EXPECT_EQ(server_.CountReceived("callAction"), 2);
}

TEST_F(DrovelHostTest, KoreanNoticesPrintAsUtf8AndAFailedWaitFailsTheScript) {
  // The second login, sent while alice is already logged in, brings the Korean error notice that
  // "wait 작업" matches. "wait never 1" then runs out after one second, which ends the script with
  // status 2 before the dial.
  const HostRun r = RunHost({"--library", ZAV_DROVEL_MODULE,
                             Script(LoginLine() + "wait \"Login OK!\"\n" + LoginLine() +
                                    "wait 작업\nwait never 1\ndial alice 1\n")});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("error \"[alice]로그인 실패 (오류원인=작업 수행중)\""), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("wait: no notice with \"never\" within 1 s"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("> dial"), std::string::npos);  // stopped at the failure
  // Leaving logs every session out.
  EXPECT_NE(r.out.find("event \"[alice]Logout OK!\""), std::string::npos) << r.out;
}

TEST_F(DrovelHostTest, UsageAndBadInput) {
  const HostRun help = RunHost({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: drovelhost"), std::string::npos);
  // The load fails before any input is read, so "-" does not make the test wait on standard input.
  EXPECT_EQ(RunHost({"--library", "/nonexistent/Drovel.dll", "-"}).status, 1);
  const HostRun bad = RunHost({"--library", ZAV_DROVEL_MODULE, Script("frobnicate alice\n")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("bad command: \"frobnicate\""), std::string::npos) << bad.out;
}

TEST(SplitWordsTest, QuotesGroupWords) {
  EXPECT_EQ(SplitWords("  wait \"Login OK!\"  5 "),
            (std::vector<std::string>{"wait", "Login OK!", "5"}));
  // An empty pair of quotes still yields a word, so a command can carry an empty argument.
  EXPECT_EQ(SplitWords("dial alice \"\""), (std::vector<std::string>{"dial", "alice", ""}));
  EXPECT_TRUE(SplitWords(" \t").empty());
}

}  // namespace
}  // namespace drovelhost
