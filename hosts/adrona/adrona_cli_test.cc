// The adrona program against the engine stand-in: Korean candidates printed
// as UTF-8 text and JSON, and the exit status of a failed query.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "hosts/adrona/refine_output.h"
#include "platform/base/codepage.h"
#include "platform/base/scratch_dir.h"
#include "sim/address/address_engine.h"
#include "sim/web/loopback.h"

// Runs the real adrona program as a child process against an engine simulated inside the test
// process, and compares its exit status and stdout byte for byte. The fixture writes the ini file,
// gives the engine a reply and starts it before the program runs; a test may put another reply in
// place before its own run. Once the child has ended, the engine's recorded requests show what was
// sent. The last test starts no process and calls the JSON quoting directly.
extern char** environ;

namespace {

// The status stays -1 when the pipe, the spawn or the wait fails or a signal ends the child, so it
// can't be mistaken for an exit status (0 to 255).
struct ProgramRun {
  int status = -1;
  std::string out;
};

// Runs the program with args; its stderr is dropped, stdout collected.
ProgramRun RunAdrona(std::vector<std::string> args) {
  args.insert(args.begin(), ADRONA_PROGRAM);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the child is
  // spawned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ProgramRun run;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end has to go before the read loop: while it is open, read() would not
  // report end of file after the child exits, and the loop would hang.
  close(fds[1]);
  if (spawned == 0) {
    char buf[4096];
    // Drained before waitpid(), since a child that fills the pipe blocks until somebody reads.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) run.out.append(buf, n);
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  }
  close(fds[0]);
  return run;
}

class AdronaCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "exe");
    std::ofstream(dir_ / "exe/Adrona.ini") << "[LOG]\r\nFolder=" << dir_.path() << "\r\n";
    sim::EngineReply r;
    r.candidates = {plat::Utf8ToAnsi("서울특별시 강남구 테헤란로 152 (역삼동)"),
                    plat::Utf8ToAnsi("서울특별시 강남구 \"역삼\"\t737")};
    // Larger than the two candidates on purpose: the program prints 12 as the total but "02" as
    // the block count, so a mix-up of the two would show.
    r.total = 12;
    r.next_block = 'Y';
    r.result_message = plat::Utf8ToAnsi("정제 성공");
    engine_.SetReply(r);
    ASSERT_TRUE(engine_.Start());
  }

  std::string Engine() const { return engine_.address() + ":" + std::to_string(engine_.port()); }

  plat::ScratchDir dir_;
  sim::AddressEngine engine_{sim::PerProcessLoopback(6)};
};

TEST_F(AdronaCliTest, PrintsTheCandidatesInKorean) {
  const ProgramRun run =
      RunAdrona({"--engine", Engine(), "--flag", "Y", "--block", "3", "서울  강남구 테헤란로 152"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "candidates: 12\n"
            "total-count: \" 12\"\n"
            "next-block: \"Y\"\n"
            "block-count: \"02\"\n"
            "result-code: \"000000\"\n"
            "result-message: \"정제 성공\"\n"
            "candidate 1: \"서울특별시 강남구 테헤란로 152 (역삼동)\"\n"
            "candidate 2: \"서울특별시 강남구 \\\"역삼\\\"\\t737\"\n");
  ASSERT_EQ(engine_.Requests().size(), 1u);
  // The argument had two spaces after the first word; the request must carry one, in the ANSI code
  // page.
  EXPECT_EQ(engine_.Requests()[0].field2, plat::Utf8ToAnsi("서울 강남구 테헤란로 152"));
  EXPECT_EQ(engine_.Requests()[0].block_no, 3);
  EXPECT_EQ(engine_.Requests()[0].flag, 'Y');
}

TEST_F(AdronaCliTest, PrintsJson) {
  const ProgramRun run = RunAdrona({"--json", "--engine", Engine(), "역삼동"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "{\"ok\":true,\"candidateCount\":12,\"totalCnt\":\" 12\",\"isNextBlock\":\"Y\","
            "\"blockCnt\":\"02\",\"resultCode\":\"000000\",\"resultMsg\":\"정제 성공\","
            "\"candidates\":[\"서울특별시 강남구 테헤란로 152 (역삼동)\","
            "\"서울특별시 강남구 \\\"역삼\\\"\\t737\"]}\n");
}

TEST_F(AdronaCliTest, FailedQueryAndBadArgumentsHaveTheirStatus) {
  sim::EngineReply cut;
  cut.close_after = 10;
  engine_.SetReply(cut);
  const ProgramRun failed = RunAdrona({"--json", "--engine", Engine(), "x"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out.substr(0, 12), "{\"ok\":false,");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "Adrona.log"));
  // Port 65535 passes the program's own number check and is refused by SetEngineProp; that too is
  // a usage error, status 2.
  EXPECT_EQ(RunAdrona({"--engine", engine_.address() + ":65535", "x"}).status, 2);
  EXPECT_EQ(RunAdrona({"--engine", Engine()}).status, 2);
  const ProgramRun help = RunAdrona({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, 14), "usage: adrona ");
}

TEST(RefineOutputTest, JsonStringsEscapeControlBytes) {
  // 0x7f is escaped as well, although JSON would allow it raw; the Korean syllable stays as UTF-8.
  EXPECT_EQ(adrona_host::JsonString("a\"b\\c\n\x01\x7f한"), "\"a\\\"b\\\\c\\n\\u0001\\u007f한\"");
}

}  // namespace
