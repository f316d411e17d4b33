/*
 * Checks the log line as exact text, the settings switches, what reaches the disk, and the debug
 * overrides on parsed answers. The line tests work in memory with a fixed time. The others use the
 * DebugFiles fixture, which gives each test a temporary folder that holds both the settings file
 * and the logs. The override tests build a body with Tags, parse it with ParseResponse, patch the
 * record and read it back through RecordAs, so they cover the parser's records and the override
 * table together.
 */
#include "protocol/packet_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/folders.h"
#include "protocol/codes.h"
#include "protocol/record.h"
#include "protocol/records.h"

namespace vonaril {
namespace {

// The date is fixed, so that file names can be compared with literal text. The day of the week
// stays 0; neither the log line nor the file name uses it.
SYSTEMTIME At(int h, int m, int s, int ms) {
  SYSTEMTIME t{};
  t.wYear = 2014;
  t.wMonth = 4;
  t.wDay = 28;
  t.wHour = static_cast<WORD>(h);
  t.wMinute = static_cast<WORD>(m);
  t.wSecond = static_cast<WORD>(s);
  t.wMilliseconds = static_cast<WORD>(ms);
  return t;
}

// The masked codes follow from the second in each stamp. In the login case 16 + 42 gives 058 and
// 17 + 42 gives 059, while TAG_FORCED_LOGIN is not masked and keeps 019 and its real length. In
// the logout case codes 0, 229 and 230 become 042, 271 and 272.
TEST(PacketLogLine, ExactText) {
  struct Case {
    const char* what;
    SYSTEMTIME at;
    const char* dir;
    // The declared length, digits 7 to 10, matters to the outcome. With 0007 in front of a 15-byte
    // body only the first tag is walked. With 0020 in front of 18 bytes the end is that of the
    // body, and the second tag, which claims 30 bytes, runs past it and is left out.
    std::string packet;  // header and body
    // Starts with a line break and ends with a space after the last bracket; both belong to the
    // format. In the control byte case the value imitates a new log line, and the expected text
    // shows it staying inside one.
    std::string line;
  } cases[] = {
      {"login: user id and password masked, code + second", At(10, 20, 42, 7), kPacketSent,
       "0010050033016008testuser017006secret019001N",
       "\n[10:20:42 007] -> [001:OP_LOGIN, 005, 0033] [058:TAG_USER_ID, 000, ??????????] "
       "[059:TAG_PASSWORD, 000, ??????????] [019:TAG_FORCED_LOGIN, 001, N] "},
      {"logout: session id, application sid and key masked", At(23, 59, 42, 999), kPacketSent,
       "0020120038000010SESSION123229005sid01230005key99",
       "\n[23:59:42 999] -> [002:OP_LOGOUT, 012, 0038] [042:TAG_SESSION_ID, 000, ??????????] "
       "[271:TAG_APP_SID, 000, ??????????] [272:TAG_APP_KEY, 000, ??????????] "},
      {"masked at second 0 keeps the code", At(0, 0, 0, 0), kPacketReceived,
       "4200010028259006ABC123260010pw12345678",
       "\n[00:00:00 000] <- [420:OP_PARTNER_AUTH, 001, 0028] "
       "[259:TAG_PARTNER_CODE, 000, ??????????] [260:TAG_PARTNER_PASSWORD, 000, ??????????] "},
      {"empty body: the head only", At(9, 5, 1, 30), kPacketSent, "0030000000",
       "\n[09:05:01 030] -> [003:OP_HEARTBEAT, 000, 0000] "},
      {"a truncated tag ends the line", At(9, 5, 1, 30), kPacketReceived,
       "0040010020001001000203012345",
       "\n[09:05:01 030] <- [004:OP_LOGOUT_NOTI, 001, 0020] [001:TAG_RESULT, 001, 0] "},
      {"a truncated tag head ends the line", At(9, 5, 1, 30), kPacketReceived,
       "00400100100010010002",
       "\n[09:05:01 030] <- [004:OP_LOGOUT_NOTI, 001, 0010] [001:TAG_RESULT, 001, 0] "},
      {"tags beyond the declared length are not walked", At(9, 5, 1, 30), kPacketReceived,
       "3230070007001001008500"
       "2hi",
       "\n[09:05:01 030] <- [323:OP_VOICEMSG_LIST, 007, 0007] [001:TAG_RESULT, 001, 0] "},
      {"unnamed codes and a text value", At(9, 5, 1, 30), kPacketReceived,
       "0130000020011002ab085006\xC7\xD1\xB1\xDB\xBE\xC6",
       "\n[09:05:01 030] <- [013:, 000, 0020] [011:, 002, ab] "
       "[085:TAG_MESSAGE, 006, \xC7\xD1\xB1\xDB\xBE\xC6] "},
      {"a header shorter than 10 characters", At(9, 5, 1, 30), kPacketSent, "00100",
       "\n[09:05:01 030] -> [001:OP_LOGIN, 00, ] "},
      {"control bytes of values and header fields as \\xNN", At(9, 5, 1, 30), kPacketReceived,
       "031\r\n00028085022hi\r\n[09:05:01 030] <-\x7F",
       "\n[09:05:01 030] <- [031:OP_CLICKTOSMS_RECV_NOTI, \\x0D\\x0A0, 0028] "
       "[085:TAG_MESSAGE, 022, hi\\x0D\\x0A[09:05:01 030] <-\\x7F] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FormatPacketLogLine(c.at, c.dir, c.packet), c.line);
  }
}

TEST(PacketLogLine, SecondaryFormMatchesTheWholePacketForm) {
  const std::string packet = "0010050033016008testuser017006secret019001N";
  const SYSTEMTIME at = At(1, 2, 3, 4);
  // The split is at 10, the header length, which is where the whole-packet form cuts as well.
  EXPECT_EQ(FormatPacketLogLine(at, kPacketSent, packet.substr(0, 10), packet.substr(10)),
            FormatPacketLogLine(at, kPacketSent, packet));
}

TEST(PacketLogLine, MaskedTags) {
  for (int tag : {TAG_SESSION_ID, TAG_USER_ID, TAG_PASSWORD, TAG_ENTRY_ID, TAG_ENCODED_SID,
                  TAG_PARTNER_CODE, TAG_PARTNER_PASSWORD, TAG_APP_SID, TAG_APP_KEY})
    EXPECT_TRUE(IsMaskedTag(tag)) << tag;
  // TAG_APP_UID and TAG_APP_DID differ from the masked TAG_APP_SID by one letter, so a mix-up in
  // the list would show here.
  for (int tag : {TAG_RESULT, TAG_APP_UID, TAG_APP_DID, TAG_MAC_ADDR, TAG_PHONE})
    EXPECT_FALSE(IsMaskedTag(tag)) << tag;
}

// A private folder for the settings file (as the executable's folder) and the log.
class DebugFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into its argument, so this has to be a writable array and not
    // a pointer to a literal.
    char tmpl[] = "/tmp/packet_log_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Both folders must be set before DebugSettingsPath is called below, because the tests expect
    // its answer to lie in dir_. The last argument, 1, replaces the values left by the test
    // before.
    setenv("ZAV_EXE_DIR", dir_.c_str(), 1);
    setenv("ZAV_TEMP_DIR", dir_.c_str(), 1);
    settings_ = DebugSettingsPath();
  }
  void TearDown() override {
    // Undoes FixWallTime. It stands here and not in the test because TearDown also runs when a
    // failed ASSERT has ended the test early.
    plat::ResetClock();
    std::filesystem::remove_all(dir_);
  }
  // The case loops count on each call replacing the whole file, so that no key of the previous
  // case remains. A failed ASSERT in here leaves only this helper, not the test that called it.
  void Settings(const std::string& text) { ASSERT_TRUE(plat::WriteFileAtomic(settings_, text)); }

  std::string dir_;
  std::string settings_;
};

TEST_F(DebugFiles, SettingsFileLiesInTheExecutablesFolder) {
  EXPECT_EQ(settings_, dir_ + "/Vonaril_Debug.ini");
}

TEST_F(DebugFiles, LogSwitch) {
  struct Case {
    const char* ini;
    bool on;
  } cases[] = {
      {"[COMMON]\nPKT_LOG_ENABLE=WRITE_PKT_LOG\nPKT_LOG_DIR=/var/log/zav\n", true},
      {"[COMMON]\nPKT_LOG_ENABLE=WRITE_PKT_LOG\nPKT_LOG_DIR=ab\n", true},
      {"[COMMON]\nPKT_LOG_ENABLE=WRITE_PKT_LOG\nPKT_LOG_DIR=L\n", false},
      {"[COMMON]\nPKT_LOG_ENABLE=WRITE_PKT_LOG\n", false},  // dir defaults to "N"
      {"[COMMON]\nPKT_LOG_ENABLE=Y\nPKT_LOG_DIR=/var/log/zav\n", false},
      {"[COMMON]\nPKT_LOG_ENABLE=WRITE_PKT_LOG_X\nPKT_LOG_DIR=/var/log/zav\n", false},
      {"[OTHER]\nPKT_LOG_ENABLE=WRITE_PKT_LOG\nPKT_LOG_DIR=/var/log/zav\n", false},
  };
  const SYSTEMTIME at = At(2, 13, 25, 123);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    Settings(c.ini);
    const DebugSettings s = ReadDebugSettings(settings_, at);
    EXPECT_EQ(s.bPacketLog, c.on);
    // The folders differ from case to case, so only the part from the last slash on is compared.
    // 02:13:25.123 gives 021325: the milliseconds are not part of the name.
    if (c.on)
      EXPECT_EQ(s.logFile.substr(s.logFile.rfind('/')), "/Vonaril_20140428_021325.txt");
    else
      EXPECT_EQ(s.logFile, "");
  }
  EXPECT_EQ(ReadDebugSettings(settings_ + ".missing", at).bPacketLog, false);
  EXPECT_EQ(PacketLogFileName("/var/log/zav", at), "/var/log/zav/Vonaril_20140428_021325.txt");
}

TEST_F(DebugFiles, DebugCheckFollowsTheFile) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"847", true}, {"8470", false}, {"N", false}, {"848", false}, {"", false}};
  // "8470" shows that the whole value is compared and not just its leading digits; the empty value
  // and "N" are plain off states.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Settings(std::string("[COMMON]\nPKT_DEBUG=") + c.value + "\n");
    EXPECT_EQ(PacketDebugOn(settings_), c.on);
    EXPECT_EQ(ReadDebugSettings(settings_, At(0, 0, 0, 0)).bPacketDebug, c.on);
  }
  // The same path was read just before, so this also shows that no earlier answer is kept once the
  // file is gone.
  std::filesystem::remove(settings_);
  EXPECT_FALSE(PacketDebugOn(settings_));
}

TEST_F(DebugFiles, WriteAppendsCrLfLinesAndHidesCredentials) {
  // With the clock fixed, the stamps that Write takes equal the one read here, so the expected
  // lines can be built in advance. A time zone offset of whole minutes moves the hour and minute
  // but leaves the second at 42.
  plat::FixWallTime(plat::WallTime(std::chrono::seconds(1398651162)));  // second 42 of a minute
  SYSTEMTIME now;
  GetLocalTime(&now);
  ASSERT_EQ(now.wSecond, 42);
  const std::string path = PacketLogFileName(dir_, now);
  CPacketLog log;
  const std::string login = "0010050033016008testuser017006secret019001N";
  log.Write(path, kPacketSent, login.substr(0, 10), login.substr(10));
  log.Write(path, kPacketReceived, "0010050007", "0010010");

  std::string disk;
  ASSERT_TRUE(plat::ReadFile(path, disk));
  // Built with the formatter itself, so this test is about what happens between the line and the
  // disk: the order of the two lines, their line ends and nothing extra. The wording of a line is
  // checked in ExactText.
  std::string expected = FormatPacketLogLine(now, kPacketSent, login) +
                         FormatPacketLogLine(now, kPacketReceived, "00100500070010010");
  std::string crlf;
  for (char c : expected) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  EXPECT_EQ(disk, crlf);
  EXPECT_EQ(disk.find("testuser"), std::string::npos);
  EXPECT_EQ(disk.find("secret"), std::string::npos);
  // 58 is the code 16 plus second 42, which is why the fixed time matters.
  EXPECT_NE(disk.find("[058:TAG_USER_ID, 000, ??????????] "), std::string::npos);
}

TEST_F(DebugFiles, WriteSkipsAFileItCannotOpen) {
  CPacketLog log;
  // Missing parent folders are not created, and the call reports nothing; the check below makes
  // sure that no part of the path came into being.
  log.Write(dir_ + "/no/such/folder/log.txt", kPacketSent, "0030000000", "");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/no"));
}

// The log's name may be guessed in a shared folder: a link, a FIFO, a folder
// or another user's file under that name is never written to; a new file is
// the user's alone.
TEST_F(DebugFiles, WriteOnlyToARegularFileOfItsOwn) {
  namespace fs = std::filesystem;
  CPacketLog log;
  const std::string fresh = dir_ + "/fresh.txt";
  log.Write(fresh, kPacketSent, "0030000000", "");
  ASSERT_TRUE(fs::is_regular_file(fresh));
  // The comparison is for equality, so any right for group or others fails it, and so does an
  // execute bit.
  EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const std::string target = dir_ + "/target.txt";
  ASSERT_TRUE(plat::WriteFileAtomic(target, "kept"));
  const std::string link = dir_ + "/link.txt", fifo = dir_ + "/fifo.txt", sub = dir_ + "/sub.txt";
  fs::create_symlink(target, link);
  // Nobody reads from this FIFO. A blocking open for writing would wait for a reader, so a change
  // to how the log is opened could show up as a hanging test instead of a failed one.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(sub);
  for (const std::string& path : {link, fifo, sub}) {
    SCOPED_TRACE(path);
    log.Write(path, kPacketSent, "0030000000", "");  // returns at once, writes nothing
  }
  std::string text;
  ASSERT_TRUE(plat::ReadFile(target, text));
  // The link points to this file, so text added here would mean that the link had been followed.
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_fifo(fifo));

  // Another user's file under that name stays as it is (root can make one).
  if (::geteuid() == 0) {
    const std::string foreign = dir_ + "/foreign.txt";
    ASSERT_TRUE(plat::WriteFileAtomic(foreign, "theirs"));
    // Giving a file away needs root, hence the condition around this block; other users skip it.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    // Root may write to the file whatever its mode, so only a check of the owner can keep the text
    // as it was.
    log.Write(foreign, kPacketSent, "0030000000", "");
    ASSERT_TRUE(plat::ReadFile(foreign, text));
    EXPECT_EQ(text, "theirs");
  }

  // An existing file of our own is appended to.
  log.Write(target, kPacketSent, "0030000000", "");
  ASSERT_TRUE(plat::ReadFile(target, text));
  // rfind with position 0 tests the start of the text only. The old content has no line end of its
  // own; the break comes from the new line, which begins with one.
  EXPECT_EQ(text.rfind("kept\r\n[", 0), 0u);
  EXPECT_NE(text.find("OP_HEARTBEAT"), std::string::npos);
}

// Lines of packets written from several threads at once never mix.
TEST_F(DebugFiles, ConcurrentWritesKeepLinesWhole) {
  const std::string path = dir_ + "/log.txt";
  // One object for all threads, because the lock that keeps lines whole is a member of it.
  CPacketLog log;
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // Every packet is the same: 6 characters of tag head and 16 of value make the declared 22.
      // Any line that differs from the expected text was therefore mixed with another.
      for (int i = 0; i < kEach; ++i)
        log.Write(path, kPacketReceived, "3230010022", "085016abcdefghijklmnop");
    });
  for (auto& t : threads) t.join();
  std::string disk;
  ASSERT_TRUE(plat::ReadFile(path, disk));
  std::size_t lines = 0, pos = 0;
  // Each line begins with its CR LF, so this pattern marks the start of a line, and 4 threads with
  // 50 writes each must give 200 of them.
  while ((pos = disk.find("\r\n[", pos)) != std::string::npos) {
    // The search starts behind the line's own CR LF. For the last line there is no further one,
    // and the npos is handed to substr, which then takes the rest.
    const std::size_t end = disk.find("\r\n", pos + 2);
    const std::string line = disk.substr(pos + 2, end == std::string::npos ? end : end - pos - 2);
    EXPECT_NE(line.find("] <- [323:OP_VOICEMSG_LIST, 001, 0022] "
                        "[085:TAG_MESSAGE, 016, abcdefghijklmnop] "),
              std::string::npos)
        << line;
    ++lines;
    // Steps past the CR LF just handled; otherwise find would return the same place again.
    pos += 2;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kEach));
}

// Bodies are built tag by tag as "%03d%03d%s".
std::string Tags(std::initializer_list<std::pair<int, std::string>> tags) {
  std::string body;
  for (const auto& [code, value] : tags) {
    // Room for six digits and the zero byte, so codes and value lengths must stay within 999.
    // TAG_RESULT (1) with the value "0" becomes "0010010".
    char head[7];
    std::snprintf(head, sizeof head, "%03d%03d", code, static_cast<int>(value.size()));
    body += head + value;
  }
  return body;
}

TEST_F(DebugFiles, OverridesReplaceResultsAndNamedFields) {
  Settings(
      "[COMMON]\nPKT_DEBUG=847\n"
      "[OP_VOICEMSG_LIST]\nTAG_RESULT=5\n"
      "[OP_MACADDR_GET]\nTAG_RESULT=abc\nTAG_MAC_ADDR=100\n"
      "[OP_MACADDR_CHECK]\nTAG_MAC_AUTH_RESULT=0\n"
      "[OP_CLICKTOSMS_CHECK]\nTAG_CHECK_RESULT=3\nTAG_MESSAGE=limit reached\n"
      "TAG_URL_LINK=http://example.invalid/x\nTAG_SMS_TYPE=XXX\n"
      "[OP_PARTNER_AUTH]\nTAG_PARTNER_AUTH_RESULT=FAILED\nTAG_PARTNER_AUTH_DESCRIPTION=nope\n"
      "[OP_VMS_DEL]\nTAG_RESULT=5\n"
      "[OP_PARTNER_MEMBER_SET]\nTAG_RESULT=5\n");
  // Checks the switch by itself: ApplyDebugOverrides does not read PKT_DEBUG, so the calls below
  // would patch without it too.
  ASSERT_TRUE(PacketDebugOn(settings_));

  RecordPtr list = ParseResponse(
      OP_VOICEMSG_LIST, Tags({{TAG_RESULT, "0"}, {TAG_DATA_NUM, "1"}, {TAG_VOICEMSG_ID, "77"}}));
  ApplyDebugOverrides(OP_VOICEMSG_LIST, list.get(), settings_);
  const auto* vl = RecordAs<VoiceMsgListRecord>(OP_VOICEMSG_LIST, list.get());
  ASSERT_NE(vl, nullptr);
  // The parsed 0 is replaced by the 5 of the section, through the table row that holds for every
  // single-record operation; the row data underneath stays as parsed.
  EXPECT_EQ(vl->nResult, 5);
  ASSERT_EQ(vl->rows.size(), 1u);
  EXPECT_EQ(vl->rows[0].nVoiceMsgId, 77);

  RecordPtr mac =
      ParseResponse(OP_MACADDR_GET, Tags({{TAG_RESULT, "0"}, {TAG_MAC_ADDR, "00-11-22-33-44-55"}}));
  // TAG_RESULT=abc is not the default text, so it does reach SetRecordField. TAG_MAC_ADDR=100
  // equals its default and is skipped before that.
  ApplyDebugOverrides(OP_MACADDR_GET, mac.get(), settings_);
  const auto* mg = RecordAs<MacAddrGetRecord>(OP_MACADDR_GET, mac.get());
  ASSERT_NE(mg, nullptr);
  EXPECT_EQ(mg->nResult, 0);                         // not a number
  EXPECT_STREQ(mg->szMacAddr, "00-11-22-33-44-55");  // "100" counts as absent

  RecordPtr check = ParseResponse(OP_MACADDR_CHECK, Tags({{TAG_RESULT, "0"}}));
  ApplyDebugOverrides(OP_MACADDR_CHECK, check.get(), settings_);
  const auto* mc = RecordAs<MacAddrCheckRecord>(OP_MACADDR_CHECK, check.get());
  ASSERT_NE(mc, nullptr);
  EXPECT_EQ(mc->nResult, 0);  // no TAG_RESULT key: kept
  EXPECT_EQ(mc->nMacAuthResult, 0);

  RecordPtr sms =
      ParseResponse(OP_CLICKTOSMS_CHECK,
                    Tags({{TAG_RESULT, "0"}, {TAG_CHECK_RESULT, "0"}, {TAG_SMS_TYPE, "GNR"}}));
  // Four table rows apply here: the general TAG_RESULT row, which finds no key in this section,
  // and the three rows of OP_CLICKTOSMS_CHECK, each of which finds one.
  ApplyDebugOverrides(OP_CLICKTOSMS_CHECK, sms.get(), settings_);
  const auto* sc = RecordAs<SmsCheckRecord>(OP_CLICKTOSMS_CHECK, sms.get());
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->nCheckResult, 3);
  EXPECT_STREQ(sc->szMessage, "limit reached");
  EXPECT_STREQ(sc->szUrlLink, "http://example.invalid/x");
  EXPECT_STREQ(sc->szSmsType, "GNR");  // not one of the override keys

  RecordPtr partner = ParseResponse(OP_PARTNER_AUTH, Tags({{TAG_RESULT, "0"}}));
  ApplyDebugOverrides(OP_PARTNER_AUTH, partner.get(), settings_);
  const auto* pa = RecordAs<PartnerAuthRecord>(OP_PARTNER_AUTH, partner.get());
  ASSERT_NE(pa, nullptr);
  EXPECT_STREQ(pa->szPartnerResult, "FAIL");  // cut to the field
  EXPECT_STREQ(pa->szPartnerDescription, "nope");

  // A gathered copy is not an answer record of its own; OP_PARTNER_MEMBER_SET
  // keeps no record in the request table.
  RecordPtr del = ParseResponse(OP_VMS_DEL, Tags({{TAG_RESULT, "0"}}));
  // The section does set TAG_RESULT=5, so a result of 0 shows that the operation was turned away
  // before its keys were applied. The same holds for OP_PARTNER_MEMBER_SET.
  ApplyDebugOverrides(OP_VMS_DEL, del.get(), settings_);
  EXPECT_EQ(RecordAs<VmsDelRecord>(OP_VMS_DEL, del.get())->nResult, 0);
  RecordPtr member = ParseResponse(OP_PARTNER_MEMBER_SET, Tags({{TAG_RESULT, "0"}}));
  ApplyDebugOverrides(OP_PARTNER_MEMBER_SET, member.get(), settings_);
  EXPECT_EQ(RecordAs<ResultPosRecord>(OP_PARTNER_MEMBER_SET, member.get())->nResult, 0);
  // There is nothing to compare here: the call only has to return without touching the null
  // record, although the section has a key for it.
  ApplyDebugOverrides(OP_VOICEMSG_LIST, nullptr, settings_);
}

TEST_F(DebugFiles, MacAddressOverrideOtherThanTheDefault) {
  Settings("[COMMON]\nPKT_DEBUG=847\n[OP_MACADDR_GET]\nTAG_MAC_ADDR=AA-BB-CC-DD-EE-FF\n");
  RecordPtr mac = ParseResponse(OP_MACADDR_GET, Tags({{TAG_RESULT, "0"}, {TAG_MAC_ADDR, "x"}}));
  // Counterpart to the "100" case above: this value differs from the default, so it replaces the
  // parsed "x".
  ApplyDebugOverrides(OP_MACADDR_GET, mac.get(), settings_);
  EXPECT_STREQ(RecordAs<MacAddrGetRecord>(OP_MACADDR_GET, mac.get())->szMacAddr,
               "AA-BB-CC-DD-EE-FF");
}

// The receive path patches only while PKT_DEBUG is "847".
TEST_F(DebugFiles, NoOverridesWithoutTheDebugCode) {
  Settings("[COMMON]\nPKT_DEBUG=846\n[OP_VOICEMSG_LIST]\nTAG_RESULT=5\n");
  RecordPtr list = ParseResponse(OP_VOICEMSG_LIST, Tags({{TAG_RESULT, "0"}}));
  // The condition belongs to the caller and is repeated here. Without it the 5 would be applied,
  // since ApplyDebugOverrides looks only at the section of the operation.
  if (PacketDebugOn(settings_)) ApplyDebugOverrides(OP_VOICEMSG_LIST, list.get(), settings_);
  EXPECT_EQ(RecordAs<VoiceMsgListRecord>(OP_VOICEMSG_LIST, list.get())->nResult, 0);
}

}  // namespace
}  // namespace vonaril
