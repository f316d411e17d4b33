/*
 * Feeds packets made by BuildPacket, and some malformed bytes, to the dumper and compares the text
 * it writes. Covered are value escaping, the hiding of credentials, joined and dropped messages,
 * and streams that break or stop early. Expected offsets and lengths follow from 10 header bytes
 * per packet and 6 bytes ahead of a tag's value.
 */
#include "hosts/packet_dump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "hosts/packet_build.h"
#include "platform/base/codepage.h"

namespace zavpkt {
namespace {

std::string Build(std::string_view op, std::string_view seq, std::vector<std::string> tags) {
  BuildResult r = BuildPacket(op, seq, tags);
  // A misspelt name in a test's words shows up here and not as a puzzling dump later.
  EXPECT_EQ(r.error, "");
  return r.packet;
}

TEST(FormatValue, ShowsTextAndEscapesTheRest) {
  plat::SetAnsiCodePage(949);
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain 012", "plain 012"}, {"\xC7\xD1\xB1\xB9\xBE\xEE", "한국어"},
      {"a\\b", "a\\\\b"},         {std::string("\0\n\x7F", 3), "\\x00\\x0A\\x7F"},
      {"\xC7", "\\xC7"},           // lead byte at the end
      {"\xC7\x0A", "\\xC7\\x0A"},  // lead byte without a trail
      {"\x80\xFF", "\\x80\\xFF"},  // not text in 949
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(FormatValue(c.in), c.out);
  }
}

TEST(RecordFields, HidesCredentialsUnlessAsked) {
  const std::string packet =
      Build("OP_LOGIN", "3",
            {"TAG_RESULT=0", "TAG_SESSION_ID=S123", "TAG_APP_KEY=k9", "TAG_APP_DID=070"});
  // The same packet is dumped both ways. The session id and the application key must appear
  // exactly when show is true, while nResult and szAppDid appear in both runs. The flag goes to
  // the describer and to the dumper, because each prints the values by itself.
  for (bool show : {false, true}) {
    std::ostringstream out;
    StreamDumper d(out, RecordFields(show), show);
    EXPECT_TRUE(d.Feed(packet));
    const std::string text = out.str();
    EXPECT_NE(text.find("  | nResult=0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  | szAppDid=\"070\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("S123") != std::string::npos, show) << text;
    EXPECT_EQ(text.find("k9") != std::string::npos, show) << text;
    EXPECT_EQ(text.find("szAppKey=??????????") != std::string::npos, !show) << text;
  }
}

TEST(StreamDumper, ReportsMessagesDropsAndUnfinishedStream) {
  // The first two packets share operation and sequence number and are joined: TAG_RESULT=1
  // announces a continuation and 0 ends it. Their bodies are 7 + 13 bytes each, hence the 40 in
  // the report. The last packet also says 1 but nothing follows, so its 7 body bytes stay held.
  const std::string stream = Build("OP_LOGIN", "7", {"TAG_RESULT=1", "TAG_APP_DID=0701234"}) +
                             Build("OP_LOGIN", "7", {"TAG_RESULT=0", "TAG_PASSWORD=hunter2"}) +
                             Build("OP_FORCE_LOGOUT", "0", {"TAG_RESULT=0"}) +
                             Build("OP_CLICKTOSMS_RECV_NOTI", "0", {"TAG_MESSAGE=안녕"}) +
                             Build("OP_LOGIN", "8", {"TAG_RESULT=1"});
  std::ostringstream out;
  std::vector<std::string> described;
  // Notes the operation and whether a record came with it, so the test can tell which messages
  // reached the describer. Its two-line answer checks that both lines get the "  | " prefix.
  StreamDumper d(out, [&](int op, const void* record) {
    described.push_back(std::to_string(op) + (record ? " rec" : " null"));
    return std::string("first line\nsecond line");
  });
  // Piece by piece, as a capture would arrive.
  for (std::size_t i = 0; i < stream.size(); i += 5) EXPECT_TRUE(d.Feed(stream.substr(i, 5)));
  d.Finish();
  // The joined message shows the header of its first packet, with that packet's own length of 20.
  EXPECT_EQ(out.str(),
            "message 1: op 1 OP_LOGIN, seq 7, body 40 bytes, 2 packets joined\n"
            "  header \"0010070020\"\n"
            "  001 TAG_RESULT (1): \"1\"\n"
            "  231 TAG_APP_DID (7): \"0701234\"\n"
            "  001 TAG_RESULT (1): \"0\"\n"
            "  017 TAG_PASSWORD (7): ??????????\n"
            "  | first line\n"
            "  | second line\n"
            "dropped: op 5 OP_FORCE_LOGOUT, seq 0, body 7 bytes, 1 packet (no parser for this "
            "operation)\n"
            "  001 TAG_RESULT (1): \"0\"\n"
            "message 2: op 31 OP_CLICKTOSMS_RECV_NOTI, seq 0, body 10 bytes, 1 packet\n"
            "  header \"0310000010\"\n"
            "  085 TAG_MESSAGE (4): \"안녕\"\n"
            "  | first line\n"
            "  | second line\n"
            "stream ends inside a message: 1 packet(s) waiting for their continuation, 7 bytes "
            "held\n");
  // The dropped OP_FORCE_LOGOUT is absent: a message without a parser is listed by its tags but
  // never described.
  EXPECT_EQ(described, (std::vector<std::string>{"1 rec", "31 rec"}));
  EXPECT_EQ(d.Messages(), 2);
  EXPECT_EQ(d.Dropped(), 1);
  EXPECT_FALSE(d.Broken());
}

TEST(StreamDumper, StopsAtABrokenStream) {
  // The first packet is 10 + 7 = 17 bytes. The bad header declares a body of 9999 and is refused
  // as soon as its 10 bytes are read, at byte 27. Left over are the 40 zeros and another packet of
  // 17, which makes 57.
  const std::string stream = Build("OP_LOGOUT", "1", {"TAG_RESULT=0"}) + "0010019999" +
                             std::string(40, '0') + Build("OP_LOGOUT", "2", {"TAG_RESULT=0"});
  std::ostringstream out;
  StreamDumper d(out);
  EXPECT_FALSE(d.Feed(stream));
  // Even a well-formed packet is refused after the break, and the message count stays at 1.
  EXPECT_FALSE(d.Feed(Build("OP_LOGOUT", "3", {"TAG_RESULT=0"})));
  d.Finish();
  EXPECT_EQ(d.Messages(), 1);
  EXPECT_TRUE(d.Broken());
  EXPECT_NE(out.str().find("broken stream at byte 27: declared body longer than 9990 bytes; 57 "
                           "more bytes not decoded"),
            std::string::npos)
      << out.str();
}

TEST(WriteTags, SecretsAndMalformedTails) {
  std::ostringstream out;
  // Two whole tags, then "0850", which is too short for the six digits of code and length and so
  // is reported as 4 leftover bytes.
  const std::string body =
      "000004abcd"
      "017003pwd"
      "0850";
  WriteTags(out, body, "> ");
  // The same password tag with secrets switched on prints its value.
  WriteTags(out, "017003pwd", "> ", true);
  EXPECT_EQ(out.str(),
            "> 000 TAG_SESSION_ID (4): ??????????\n"
            "> 017 TAG_PASSWORD (3): ??????????\n"
            "> (4 bytes do not form a tag: \"0850\")\n"
            "> 017 TAG_PASSWORD (3): \"pwd\"\n");
}

}  // namespace
}  // namespace zavpkt
