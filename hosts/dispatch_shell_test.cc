// The dispatch shell: its command language, its value forms, and whole
// scripts run against a small phone-manager-like component built here on the
// dispatch-table engine (methods with out-parameters, a property, a failing
// method, a connection point, a list event whose rows can be read only while
// it is being raised).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "hosts/dispatch_shell_command.h"
#include "hosts/dispatch_shell_connect.h"
#include "hosts/dispatch_shell_engine.h"
#include "hosts/dispatch_shell_format.h"
#include "hosts/dispatch_shell_list_events.h"
#include "hosts/fixtures/dispatch_shell_test_phone.h"
#include "platform/base/scratch_dir.h"

namespace zavsh {
namespace {

using plat::com::BStr;
using plat::com::ComPtr;
using plat::com::Variant;
using test::TestPhone;
using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Command language

struct ParseCase {
  // The script line to parse; the fields after it are the values expected in the resulting
  // Command.
  const char* line;
  Verb verb;
  const char* name;
  std::vector<Arg> args;
  std::chrono::milliseconds duration;
  const char* text;
};

// Hex literals cover the full 32-bit pattern, so 0xffffffff is -1, while decimals are held to the
// signed range. The echo case shows that text after the one separating blank is kept as it stands,
// including further blanks and a #.
TEST(DispatchShellCommand, ParsesEveryVerbAndArgumentForm) {
  const ParseCase cases[] = {
      {"call Add 1 -2", Verb::kCall, "Add", {Arg::Int(1), Arg::Int(-2)}, 0ms, ""},
      {"  call  Add\t0x10 0xffffffff  ", Verb::kCall, "Add", {Arg::Int(16), Arg::Int(-1)}, 0ms, ""},
      {"call Add -2147483648 2147483647",
       Verb::kCall,
       "Add",
       {Arg::Int(INT32_MIN), Arg::Int(INT32_MAX)},
       0ms,
       ""},
      {R"(call Greet "a \"b\" \\ c\n\t" null "")",
       Verb::kCall,
       "Greet",
       {Arg::String("a \"b\" \\ c\n\t"), Arg::Null(), Arg::String("")},
       0ms,
       ""},
      {R"(call Greet "# not a comment" # but this is)",
       Verb::kCall,
       "Greet",
       {Arg::String("# not a comment")},
       0ms,
       ""},
      {"call Greet \"전화 번호\"", Verb::kCall, "Greet", {Arg::String("전화 번호")}, 0ms, ""},
      {"get Level", Verb::kGet, "Level", {}, 0ms, ""},
      {"get GetData_PhoneList 1 0 \"szPhone\"",
       Verb::kGet,
       "GetData_PhoneList",
       {Arg::Int(1), Arg::Int(0), Arg::String("szPhone")},
       0ms,
       ""},
      {"put Level 5", Verb::kPut, "Level", {Arg::Int(5)}, 0ms, ""},
      {"members", Verb::kMembers, "", {}, 0ms, ""},
      {"events", Verb::kEvents, "", {}, 0ms, ""},
      {"wait EventLogin", Verb::kWait, "EventLogin", {}, kDefaultWait, ""},
      {"wait any 0.5", Verb::kWait, "any", {}, 500ms, ""},
      {"sleep 2", Verb::kSleep, "", {}, 2000ms, ""},
      {"echo  two  spaces # kept", Verb::kEcho, "", {}, 0ms, " two  spaces # kept"},
      {"echo", Verb::kEcho, "", {}, 0ms, ""},
      {"quit", Verb::kQuit, "", {}, 0ms, ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedLine p = ParseLine(c.line);
    ASSERT_EQ(p.error, "");
    // Stops the test here on failure, because the checks below dereference the optional.
    ASSERT_TRUE(p.command.has_value());
    EXPECT_EQ(p.command->verb, c.verb);
    EXPECT_EQ(p.command->name, c.name);
    EXPECT_EQ(p.command->args, c.args);
    EXPECT_EQ(p.command->duration, c.duration);
    EXPECT_EQ(p.command->text, c.text);
  }
}

// Such lines give neither a command nor an error, which is how RunLine tells them from malformed
// ones.
TEST(DispatchShellCommand, BlankAndCommentLinesAreNothing) {
  for (const char* line : {"", "   ", "\t\r", "# call Add 1 2", "   #x"}) {
    ParsedLine p = ParseLine(line);
    EXPECT_FALSE(p.command.has_value()) << line;
    EXPECT_EQ(p.error, "") << line;
  }
}

// The numeric cases sit just past the limits: 2147483648 and -2147483649 in decimal, 0x100000000
// in hex. The string ending in \" is unterminated because the escaped quote belongs to its
// content.
TEST(DispatchShellCommand, RejectsMalformedLines) {
  const std::pair<const char*, const char*> cases[] = {
      {"call", "needs a member name"},
      {"call 1x", "not a name"},
      {"call Add 2147483648", "out of 32-bit range"},
      {"call Add -2147483649", "out of 32-bit range"},
      {"call Add 0x100000000", "out of 32-bit range"},
      {"call Add --5", "not an integer"},
      {"call Add foo", "not an integer, string or null"},
      {"call Add 12abc", "not an integer"},
      {R"(call Greet "abc)", "unterminated string"},
      {R"(call Greet "abc\")", "unterminated string"},
      {R"(call Greet "a"b)", "text after closing quote"},
      {R"(call Greet a"b")", "quote inside a word"},
      {R"(call Greet "\q")", "unknown escape"},
      {"put Level", "exactly one value"},
      {"put Level 1 2", "exactly one value"},
      {"wait", "needs an event name"},
      {"wait EventLogin soon", "not a number of seconds"},
      {"wait EventLogin 1 2", "at most a time"},
      {"sleep", "needs a number of seconds"},
      {"sleep -1", "not a number of seconds"},
      {"sleep 100000", "not a number of seconds"},
      {"members now", "takes no arguments"},
      {"frob 1", "unknown command"},
  };
  for (const auto& [line, message] : cases) {
    ParsedLine p = ParseLine(line);
    EXPECT_FALSE(p.command.has_value()) << line;
    // Only a fragment of the message is required, so the wording around it may change.
    EXPECT_NE(p.error.find(message), std::string::npos) << line << " -> " << p.error;
  }
}

// ---------------------------------------------------------------------------
// Value forms

Variant Bstr(std::u16string_view s) { return Variant(s); }

TEST(DispatchShellFormat, PrintsEachKindOfValue) {
  // Set up by hand to contrast with the empty string in the table: a null BSTR prints as null, an
  // empty one as a pair of quotes.
  Variant nullBstr;
  nullBstr.vt = VT_BSTR;
  nullBstr.bstrVal = nullptr;
  Variant error;
  error.vt = VT_ERROR;
  error.scode = DISP_E_PARAMNOTFOUND;
  Variant nullValue;
  nullValue.vt = VT_NULL;
  // The by-reference variants point at this local and at inner, so both must live until the loop
  // at the end has formatted them.
  LONG refTarget = -77;
  Variant byRef;
  byRef.vt = VT_BYREF | VT_I4;
  byRef.plVal = &refTarget;
  Variant inner = Bstr(u"in");
  Variant byRefVariant;
  byRefVariant.vt = VT_BYREF | VT_VARIANT;
  byRefVariant.pvarVal = &inner;
  Variant i2;
  i2.vt = VT_I2;
  i2.iVal = -3;
  Variant ui4;
  ui4.vt = VT_UI4;
  // Above the signed 32-bit maximum, so reading it as a LONG would print -294967296.
  ui4.ulVal = 4000000000u;

  const std::vector<std::pair<Variant, const char*>> cases = {
      {Variant(LONG{-5}), "-5"},
      {Variant(true), "true"},
      {Variant(false), "false"},
      {Variant(), "empty"},
      {nullValue, "null"},
      {nullBstr, "null"},
      {Variant(std::u16string_view()), "\"\""},
      {Bstr(u"say \"hi\"\\\n\r\t\x01\x7f"), R"("say \"hi\"\\\n\r\t\x01\x7F")"},
      {Bstr(u"\uC804\uD654"), "\"\xEC\xA0\x84\xED\x99\x94\""},  // two Hangul syllables
      {error, "error(0x80020004)"},
      {byRef, "-77"},
      {byRefVariant, "\"in\""},
      {i2, "-3"},
      {ui4, "4000000000"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(FormatVariant(v), text);
}

// ---------------------------------------------------------------------------
// Whole scripts against the component

class ShellRun : public ::testing::Test {
 protected:
  // Connects a shell to an in-process component, with a pump that does no real waiting: it notes
  // the timeout, delivers what is queued and tests the condition once. Timeouts therefore take no
  // time and the tests do not depend on the clock.
  ShellRun() {
    phone_ = ComPtr<TestPhone>::Adopt(new TestPhone(nullptr));
    shell_.emplace(static_cast<IDispatch*>(phone_.get()), out_, err_,
                   [this](const std::function<bool()>& done, std::chrono::milliseconds timeout) {
                     pumped_.push_back(timeout);
                     phone_->DeliverQueued();
                     return done();
                   });
    std::string step;
    // The result is stored rather than asserted, since fatal gtest assertions cannot be used in a
    // constructor. The first test of this fixture checks it.
    connectResult_ = events_.Connect(static_cast<IDispatch*>(phone_.get()), *shell_, &step);
    connectStep_ = step;
  }
  ~ShellRun() override {
    // The connection is dropped while both the component and the shell still exist, and the shell
    // goes before the streams and the component it refers to.
    events_.Disconnect();
    shell_.reset();
  }

  // Runs the script's lines; returns standard output.
  std::string Run(const std::string& script) {
    std::istringstream in(script);
    shell_->Run([&in]() -> std::optional<std::string> {
      std::string line;
      // getline strips the newline and still returns a last line that lacks one. The end of the
      // text becomes nullopt, which ends the shell's loop.
      if (!std::getline(in, line)) return std::nullopt;
      return line;
    });
    // The stream accumulates over the whole test, so a second Run returns the earlier output as
    // well unless out_ is cleared in between.
    return out_.str();
  }
  int status() const { return shell_->ExitStatus(); }

  ComPtr<TestPhone> phone_;
  std::ostringstream out_, err_;
  // Optional so that a test can destroy the shell early while the component and the connection
  // live on.
  std::optional<DispatchShell> shell_;
  EventConnection events_;
  HRESULT connectResult_ = E_FAIL;
  std::string connectStep_;
  // The timeouts of the pump calls in order. An empty list shows that a wait was satisfied without
  // pumping.
  std::vector<std::chrono::milliseconds> pumped_;
};

TEST_F(ShellRun, ConnectsItsSinkToTheDefaultSourceInterface) {
  ASSERT_EQ(connectResult_, S_OK) << connectStep_;
  EXPECT_EQ(phone_->sinkCount(), 1u);
  // The destructor calls Disconnect again after this, so the test also relies on a repeated call
  // being harmless.
  events_.Disconnect();
  EXPECT_EQ(phone_->sinkCount(), 0u);
}

// Writing greet in lower case shows that lookup ignores case and that the line repeats the
// script's spelling. The script leaves out reply and length, which the shell supplies from type
// information. The length of 7 counts the characters of Kim "K", with its quotes but without the
// escapes.
TEST_F(ShellRun, CallsWithIntegerAndStringArgumentsAndPrintsOutParameters) {
  EXPECT_EQ(Run("call Add 2 40\n"
                "call greet \"Kim \\\"K\\\"\"\n"
                "call IsAbsent null\n"
                "call IsAbsent \"\"\n"
                "put Level -7\n"
                "get Level\n"
                "call Greet null\n"),
            "result Add = 42\n"
            "result greet = 0\n"
            "out reply = \"hello, Kim \\\"K\\\"\"\n"
            "out length = 7\n"
            "result IsAbsent = 1\n"
            "result IsAbsent = 0\n"
            "put Level = -7\n"
            "result Level = -7\n"
            "result Greet = -100401\n"
            "out reply = null\n"
            "out length = 0\n");
  // Greet returned -100401, but as an ordinary result value. Only a failed HRESULT or a timed-out
  // wait marks the run as failed.
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(err_.str(), "");
}

// Covers an unknown name, a missing argument, an argument that cannot be converted and a method
// that raises an exception. The shell leaves the count to the object, so the second line carries
// the object's own HRESULT.
TEST_F(ShellRun, FailedCallsPrintTheirHresultAndFailTheRun) {
  EXPECT_EQ(Run("call NoSuchMember 1\n"
                "call Add 1\n"
                "call Add \"x\" 2\n"
                "call Fail\n"
                "call Add 1 1\n"),
            "error NoSuchMember HRESULT=0x80020006\n"
            "error Add HRESULT=0x8002000e\n"
            "error Add HRESULT=0x80020005 arg=1\n"
            "error Fail HRESULT=0x80020009 scode=0x80070005\n"
            "result Add = 2\n");
  // The successful call at the end does not clear the failure noted before it.
  EXPECT_EQ(status(), 1);
}

// Level appears twice under id 0x4, once as getter and once as setter, and the setter's unnamed
// parameter is listed as value. Lines are searched for one by one, so further members or another
// order do not break the test.
TEST_F(ShellRun, ListsMembersAndEventsFromTypeInformation) {
  const std::string out = Run("members\nevents\n");
  for (const char* line : {
           "member 0x1 method Add(in int a, in int b) -> int\n",
           "member 0x2 method Greet(in string name, out string reply, out int length) -> int\n",
           "member 0x4 propget Level() -> int\n",
           "member 0x4 propput Level(in int value)\n",
           "member 0x5 method Fail()\n",
           "member 0xb5 propget GetData_PhoneList(in int nDataKey, in int nRowIdx, in string "
           "bstrColumnName) -> variant\n",
           "source 0x65 method EventLogin(in int nResult, in int nSubResult, in string "
           "bstrPartnerAuthResult, in string bstrPartnerAuthErrMsg, in int nDataCnt, in int "
           "nDataKey)\n",
           "source 0x6a method EventHeartBeat(in int nHeartBeatSeq)\n",
       })
    EXPECT_NE(out.find(line), std::string::npos) << line << "in:\n" << out;
  EXPECT_EQ(status(), 0);
}

// The event line comes before the result line because the component raises the event inside the
// call. bPermitCID prints as 0 in one row and true in the other, since a cell is formatted by the
// type the accessor returned rather than by its column.
TEST_F(ShellRun, ReadsTheRowsOfAListEventInsideItsHandler) {
  // The rows exist only while the event is raised, so every cell printed
  // below was read from inside the handler.
  EXPECT_EQ(Run("call RaiseLogin 2\nwait EventLogin 1\n"),
            "event EventLogin nResult=0 nSubResult=0 bstrPartnerAuthResult=\"0000\" "
            "bstrPartnerAuthErrMsg=\"\" nDataCnt=2 nDataKey=1\n"
            "  row 0: nPhoneCode=100 szPhoneName=\"\xEC\xA7\x91\" szPhone=\"01012345678\" "
            "szPriceCode=\"FREE\" nFreeSMSCnt=5 bInternationalCall=true bUseCarrier=false "
            "bPermitCID=0\n"
            "  row 1: nPhoneCode=101 szPhoneName=\"office \\\"2\\\"\" szPhone=\"0212345678\" "
            "szPriceCode=\"BASI\" nFreeSMSCnt=5 bInternationalCall=false bUseCarrier=false "
            "bPermitCID=true\n"
            "result RaiseLogin = 0\n");
  EXPECT_TRUE(phone_->storeEmpty());
  // The event came during the call: the wait took it without pumping.
  EXPECT_TRUE(pumped_.empty());
  EXPECT_EQ(status(), 0);

  // After the handler the key is gone, as the accessor says.
  out_.str("");
  // The key is passed again after its event has ended. The accessor answers with an ordinary
  // value, so this prints a result line and not an error.
  EXPECT_EQ(Run("get GetData_PhoneList 1 0 \"szPhone\"\n"), "result GetData_PhoneList = -9901\n");
}

// A count of zero ends the row reading at once: neither a row nor a notice is printed, although
// the event still carries a key.
TEST_F(ShellRun, AListEventWithoutRowsPrintsNoRows) {
  EXPECT_EQ(Run("call RaiseLogin 0\n"),
            "event EventLogin nResult=0 nSubResult=0 bstrPartnerAuthResult=\"0000\" "
            "bstrPartnerAuthErrMsg=\"\" nDataCnt=0 nDataKey=1\n"
            "result RaiseLogin = 0\n");
}

// The component holds a queued event back until the pump runs, so both waits have to pump. The
// first one consumes heartbeat 7, which is why "wait any" cannot be satisfied by it and waits for
// 8. A method without a return value leaves the result variant empty.
TEST_F(ShellRun, WaitPumpsUntilTheEventArrives) {
  EXPECT_EQ(Run("call QueueHeartBeat 7\n"
                "echo queued\n"
                "wait EventHeartBeat 2.5\n"
                "call QueueHeartBeat 8\n"
                "wait any\n"),
            "result QueueHeartBeat = empty\n"
            "queued\n"
            "event EventHeartBeat nHeartBeatSeq=7\n"
            "result QueueHeartBeat = empty\n"
            "event EventHeartBeat nHeartBeatSeq=8\n");
  // 2.5 seconds arrive as 2500 ms, and a wait without a time uses the default.
  EXPECT_EQ(pumped_, (std::vector<std::chrono::milliseconds>{2500ms, kDefaultWait}));
  EXPECT_EQ(status(), 0);
}

// The event arrives during the call, so the first wait takes it from the backlog. Nothing is left
// for the other two, which time out without ending the script.
TEST_F(ShellRun, WaitTimesOutAndEachEventSatisfiesOneWait) {
  EXPECT_EQ(Run("call RaiseLogin 0\n"
                "wait EventLogin\n"
                "wait EventLogin 0.25\n"
                "wait any 0\n"
                "echo still running\n"),
            "event EventLogin nResult=0 nSubResult=0 bstrPartnerAuthResult=\"0000\" "
            "bstrPartnerAuthErrMsg=\"\" nDataCnt=0 nDataKey=1\n"
            "result RaiseLogin = 0\n"
            "timeout EventLogin\n"
            "timeout any\n"
            "still running\n");
  // Two entries for three waits: the first did not pump. A time of 0 still pumps once, which gives
  // waiting events a chance to arrive.
  EXPECT_EQ(pumped_, (std::vector<std::chrono::milliseconds>{250ms, 0ms}));
  EXPECT_EQ(status(), 1);
}

TEST_F(ShellRun, BadLinesAreReportedAndTheRestStillRuns) {
  EXPECT_EQ(Run("# a comment\n"
                "\n"
                "call Add 1 \"2\n"
                "call Add 1 2\n"
                "quit\n"
                "call Add 3 4\n"),
            "result Add = 3\n");
  EXPECT_EQ(err_.str(), "zavsh: line 3: unterminated string\n");
  // A malformed line outranks the other outcomes, so the status is 2 although the calls that ran
  // succeeded.
  EXPECT_EQ(status(), 2);
}

TEST_F(ShellRun, ASinkLeftAdvisedAfterTheShellReachesNothing) {
  // Holds a reference of its own, so the sink object outlives the shell. Firing then checks that
  // the shell's destructor cut the callback: with it in place the event would enter a destroyed
  // object.
  ComPtr<IDispatch> sink(shell_->sink());
  shell_.reset();  // the connection still holds the sink
  phone_->FireLogin(1);
  EXPECT_EQ(out_.str(), "");
}

// The way the component raises events: from a worker thread, through the
// global interface table, into the apartment that the shell pumps.
TEST(DispatchShellApartment, EventsFromAWorkerArriveOnTheApartmentThreadWhileWaitPumps) {
  // The inner block makes the shell, the connection and the component go away before
  // CoUninitialize closes the apartment they belong to.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  {
    auto phone = ComPtr<TestPhone>::Adopt(new TestPhone(nullptr));
    std::ostringstream out, err;
    DispatchShell shell(static_cast<IDispatch*>(phone.get()), out, err,
                        [](const std::function<bool()>& done, std::chrono::milliseconds t) {
                          // Uses the real pump, because a call from another thread is delivered
                          // only while this apartment serves its queue.
                          return plat::com::WaitPumping(done, t);
                        });
    EventConnection events;
    std::string step;
    ASSERT_EQ(events.Connect(static_cast<IDispatch*>(phone.get()), shell, &step), S_OK) << step;
    shell.RunLine("call StartLogin 1", 1);
    // The 30 seconds are an upper bound for a slow machine; the wait ends as soon as the event has
    // been handled.
    shell.RunLine("wait EventLogin 30", 2);
    // The worker is joined before its recorded result and thread id are read below, so there is no
    // race on them.
    phone->JoinWorker();
    events.Disconnect();

    EXPECT_EQ(phone->workerFired, S_OK);
    const std::string out_text = out.str();
    // Skips the result line of StartLogin and compares from the event on. If no event was printed,
    // find returns npos and substr throws, which fails the test.
    EXPECT_EQ(out_text.substr(out_text.find("event")),
              "event EventLogin nResult=0 nSubResult=0 bstrPartnerAuthResult=\"0000\" "
              "bstrPartnerAuthErrMsg=\"\" nDataCnt=1 nDataKey=1\n"
              "  row 0: nPhoneCode=100 szPhoneName=\"\xEC\xA7\x91\" szPhone=\"01012345678\" "
              "szPriceCode=\"FREE\" nFreeSMSCnt=5 bInternationalCall=true bUseCarrier=false "
              "bPermitCID=0\n");
    // The cells were read on the apartment's thread although the event started on the worker,
    // which the next check shows to be a different thread.
    EXPECT_EQ(phone->accessorThread, GetCurrentThreadId());
    EXPECT_NE(phone->workerThread, GetCurrentThreadId());
    EXPECT_EQ(shell.ExitStatus(), 0);
  }
  CoUninitialize();
}

#if defined(ZAVSH_PROGRAM) && defined(ZAVSH_TEST_MODULE)
// ---------------------------------------------------------------------------
// The zavsh program itself, with the test component loaded from its module.

struct ProgramRun {
  // Stays at -1 when the program could not be started or did not exit normally, so it cannot be
  // mistaken for an exit status.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs zavsh with args and the script (as a file) with an empty class
// registry of its own.
ProgramRun RunZavsh(const plat::ScratchDir& dir, std::vector<std::string> args,
                    const std::string& script) {
  const std::string scriptPath = dir.path() + "/script.zsh";
  const std::string errPath = dir.path() + "/stderr.txt";
  std::ofstream(scriptPath) << script;
  args.insert(args.begin(), ZAVSH_PROGRAM);
  args.push_back(scriptPath);
  // argv and envp hold pointers into the strings of args and env. Both vectors must be complete
  // before the pointers are taken, since growing them could move the strings.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"ZAV_CLASS_REGISTRY=" + dir.path() + "/classes.reg"};
  // Copies the environment without an inherited registry setting, so that the one added above is
  // the only one. 19 is the length of "ZAV_CLASS_REGISTRY=" with its equals sign.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ZAV_CLASS_REGISTRY=", 19) != 0) env.push_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  ProgramRun run;
  int pipeFds[2];
  // O_CLOEXEC keeps the original pipe ends out of the child. The copy that dup2 makes as its
  // standard output does not carry the flag and stays open.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  // Standard error goes to a file, so there is a single pipe to drain and the child cannot block
  // on a second one nobody reads.
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its own write end before reading; otherwise read would not see the end
  // of the output after the child exits.
  close(pipeFds[1]);
  if (spawned == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) run.out.append(buf, n);
    // The child is waited for after its output is drained. Waiting first could hang, with the
    // child blocked on a full pipe.
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  }
  close(pipeFds[0]);
  std::ifstream errFile(errPath);
  run.err.assign(std::istreambuf_iterator<char>(errFile), std::istreambuf_iterator<char>());
  return run;
}

std::string TestModuleAsDll() {
  // "DIR/libNAME.so" as a host names it: "DIR/NAME.dll".
  std::string path = ZAVSH_TEST_MODULE;
  const std::size_t slash = path.rfind('/');
  std::string name = path.substr(slash + 1);
  // Drops the three letters of "lib" and the three of ".so": libphone.so has 11 characters, so
  // substr(3, 5) leaves phone and the result is phone.dll. A path without a slash works too,
  // because npos + 1 wraps to 0.
  return path.substr(0, slash + 1) + name.substr(3, name.size() - 6) + ".dll";
}

// The event line follows the result of StartLogin because the worker's event is served once the
// wait pumps. The last wait is for an event this script does not trigger, so its 0.1 seconds run
// out.
TEST(ZavshProgram, RunsAScriptAgainstAComponentLoadedFromItsModule) {
  plat::ScratchDir dir;
  ProgramRun run = RunZavsh(
      dir, {"--module", TestModuleAsDll(), "--clsid", plat::com::FormatGuid(test::kPhoneClsid)},
      "# events come from a worker thread of the component\n"
      "call Add 2 3\n"
      "call StartLogin 1\n"
      "wait EventLogin 30\n"
      "call Greet null\n"
      "wait EventHeartBeat 0.1\n");
  EXPECT_EQ(run.out,
            "result Add = 5\n"
            "result StartLogin = empty\n"
            "event EventLogin nResult=0 nSubResult=0 bstrPartnerAuthResult=\"0000\" "
            "bstrPartnerAuthErrMsg=\"\" nDataCnt=1 nDataKey=1\n"
            "  row 0: nPhoneCode=100 szPhoneName=\"\xEC\xA7\x91\" szPhone=\"01012345678\" "
            "szPriceCode=\"FREE\" nFreeSMSCnt=5 bInternationalCall=true bUseCarrier=false "
            "bPermitCID=0\n"
            "result Greet = -100401\n"
            "out reply = null\n"
            "out length = 0\n"
            "timeout EventHeartBeat\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);  // the last wait timed out
}

TEST(ZavshProgram, FailsWithStatusTwoAndTheHresultWhenTheObjectCannotBeMade) {
  plat::ScratchDir dir;
  const std::string module = TestModuleAsDll();
  // Each case breaks a different step: a module that does not serve the class, an unknown ProgID,
  // an unregistered class, a missing module file, a malformed class ID and an unknown option.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      // The default class needs no registration, but this module does not serve it.
      {{"--module", module},
       "DllGetClassObject({3E9D1B27-5C40-4F61-8A2E-7B0C91D4E358}) failed, HRESULT=0x80040111"},
      {{"--progid", "Nope.Nope"}, "CLSIDFromProgID(Nope.Nope) failed, HRESULT=0x800401f3"},
      {{"--clsid", "{00000000-0000-0000-0000-0000000000AA}"}, "HRESULT=0x80040154"},
      {{"--module", dir.path() + "/missing.dll", "--clsid",
        plat::com::FormatGuid(test::kPhoneClsid)},
       "HRESULT=0x8007007e"},
      {{"--clsid", "not-a-guid"}, "not a class ID"},
      {{"--frob"}, "unknown option --frob"},
  };
  for (const auto& [args, message] : cases) {
    ProgramRun run = RunZavsh(dir, args, "echo never\n");
    EXPECT_EQ(run.status, 2) << message;
    // The script would echo a word, so empty output shows that none of it ran.
    EXPECT_EQ(run.out, "") << message;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
}
#endif

TEST(DispatchShellListEvents, EveryListEventNamesAnAccessorAndColumns) {
  // A deliberate tripwire: adding or removing a table entry must be matched here.
  EXPECT_EQ(ListEvents().size(), 16u);
  for (const ListEvent& e : ListEvents()) {
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(std::string(e.accessor).rfind("GetData_", 0), 0u) << e.event;
    EXPECT_FALSE(e.columns.empty()) << e.event;
    // Comparing addresses shows that the lookup finds this very entry, which also rules out two
    // events whose names differ only in case.
    EXPECT_EQ(FindListEvent(e.event), &e);
  }
  // Wrapped in std::string so that the text is compared and not two pointers.
  EXPECT_EQ(FindListEvent("eventsmssend")->accessor, std::string("GetData_SMSSend"));
  EXPECT_EQ(FindListEvent("EventHeartBeat"), nullptr);
}

}  // namespace
}  // namespace zavsh
