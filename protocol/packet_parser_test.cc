/*
 * Feeds hand-built gateway streams to CPacketParser and checks the messages, drops and breaks that
 * come out. Pkt puts a header before a body, and FeedAll plays the caller: it cuts the stream into
 * pieces, runs the Feed and Reset cycle and records what happens as Events, which a test compares
 * with a wanted list. Tests that look at consumed counts, held bytes or record contents call Feed
 * themselves. The literals follow the wire format, a three-digit tag code, a three-digit length
 * and the value, so changing a value also means changing its length digits.
 */
#include "protocol/packet_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "protocol/codes.h"
#include "protocol/record.h"

namespace vonaril {
namespace {

// The length field comes from body.size(), so the header matches its body: operation 1, sequence
// 12 and a 23-byte body give "0010120023". The widths are minimums, so a number too large for its
// field would make the header longer than 10 characters and shift the fields after it.
std::string Pkt(int op, int seq, const std::string& body) {
  char h[16];
  std::snprintf(h, sizeof h, "%03d%03d%04d", op, seq, static_cast<int>(body.size()));
  return h + body;
}

// One outcome of feeding a stream, as a real caller sees it.
struct Event {
  std::string kind;  // "msg", "drop", "broken"
  // For "broken" this holds the reason text instead of a packet header.
  std::string header;
  std::string body;
  int packets = 0;
  // False for the heartbeat, which is delivered without a record, and for dropped messages, which
  // are never parsed.
  bool hasRecord = false;
  // Compares all five members, so one EXPECT_EQ on a vector checks the order, texts, packet counts
  // and record presence together.
  bool operator==(const Event&) const = default;
};

// gtest finds this operator through Event's namespace and uses it to print the events when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Event& e) {
  return os << e.kind << " [" << e.header << "] [" << e.body << "] x" << e.packets
            << (e.hasRecord ? " rec" : "");
}

Event Msg(const std::string& header, const std::string& body, int packets, bool rec = true) {
  return {"msg", header, body, packets, rec};
}

// Feeds the stream in pieces of `piece` bytes the way the dispatcher does:
// handle each message, Reset, feed the rest.
std::vector<Event> FeedAll(CPacketParser& p, const std::string& stream, std::size_t piece) {
  std::vector<Event> out;
  // The header text and body are views into the parser's buffers, which it clears once the handler
  // returns, so they are copied into strings here. The handler runs inside Feed, which puts a drop
  // in its right place before the message that the same call may go on to deliver.
  p.SetDropHandler([&](const DroppedMessage& d) {
    out.push_back({"drop", std::string(d.headerText), std::string(d.body), d.packets, false});
  });
  // piece must be above 0, or the loop would not advance. The last chunk may be shorter, as substr
  // stops at the end of the stream.
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::string chunk = stream.substr(at, piece);
    int off = 0;
    // One chunk can hold several messages, and Feed returns after the first, so the rest of the
    // chunk is offered again from off.
    while (off < static_cast<int>(chunk.size())) {
      int used = 0;
      const int r = p.Feed(chunk.data() + off, static_cast<int>(chunk.size()) - off, used);
      EXPECT_GE(used, 0);
      off += used;
      if (r == kFeedMessage) {
        // The body's size leaves the terminator out, so it has to be checked one place past the
        // end.
        EXPECT_EQ(p.MessageBody().data()[p.MessageBody().size()], '\0');
        out.push_back(Msg(std::string(p.MessageHeaderText()), std::string(p.MessageBody()),
                          p.MessagePackets(), p.Result() != nullptr));
        // Must follow the copies above: Reset clears the message's header, texts and record.
        p.Reset(p.Header().nOpCode);
      } else if (r == kFeedBroken) {
        out.push_back({"broken", std::string(BrokenReasonText(p.LastBroken())), "", 0, false});
        // Broken empties the parser before it sets the reason, which is why LastBroken can still
        // be read while nothing is held.
        EXPECT_EQ(p.HeldBytes(), 0u);
        break;  // the caller drops the rest of this connection's bytes
      } else {
        EXPECT_EQ(r, kFeedNeedMore);
        // Asking for more while bytes are left over would make a caller lose them or loop.
        EXPECT_EQ(off, static_cast<int>(chunk.size()));
      }
    }
    // The break above leaves only the inner loop; this one stops the remaining chunks from being
    // fed as if they began a new stream.
    if (!out.empty() && out.back().kind == "broken") break;
  }
  // The handler refers to the local out, and callers go on using the parser, so it must not
  // outlive this call.
  p.SetDropHandler(nullptr);
  return out;
}

// A result tag with value "0" (7 bytes) and a tag with a ten-byte value (16 bytes), 23 bytes in
// all.
const std::string kLoginOk =
    "0010010"
    "000010abcdefghij";
// The two differ only in the result value. Both are exactly 7 bytes, the shortest body that is not
// held for its length alone, so kLast closes a message and kMore holds it.
const std::string kMore = "0010011";
const std::string kLast = "0010010";

// A well-formed 9990-byte body that announces more packets.
std::string FullMoreBody() {
  // Starting from 7 bytes, nine blocks of 1005 bytes bring the body to 9052. The 938 bytes left
  // take a 6-byte tag head and 932 bytes of value, which makes 9990. The loop leaves less than
  // 1005, so the last length fits its three digits.
  std::string b = kMore;
  while (kMaxRecvBody - static_cast<int>(b.size()) >= 6 + 999)
    b += "085999" + std::string(999, 'm');
  const int rest = kMaxRecvBody - static_cast<int>(b.size()) - 6;
  char head[16];
  std::snprintf(head, sizeof head, "085%03d", rest);
  return b + head + std::string(static_cast<std::size_t>(rest), 'r');
}

TEST(PacketParser, PiecesOfAnySizeGiveTheSameMessages) {
  const std::string stream = Pkt(OP_LOGIN, 12, kLoginOk) +  // plain
                             Pkt(OP_USERPOS_LIST, 13,
                                 kMore +
                                     "053001"
                                     "1") +  // held
                             Pkt(OP_USERPOS_LIST, 14,
                                 kLast +
                                     "053001"
                                     "2") +                     // closes
                             Pkt(OP_FORCE_LOGOUT, 0, kLast) +   // no parser
                             Pkt(OP_HEARTBEAT, 0, "0010010") +  // heartbeat
                             Pkt(OP_LOGIN, 15, "") +            // nothing
                             Pkt(OP_LOGOUT, 16, kLast);
  // The joined message has the header of packet 14, whose length field says 14 although the joined
  // body has 28 bytes. The empty login packet, sequence 15, leaves no event because no packet is
  // held when it arrives.
  const std::vector<Event> want = {
      Msg("0010120023", kLoginOk, 1),
      Msg("1040140014", kMore + "0530011" + kLast + "0530012", 2),
      {"drop", "0050000007", kLast, 1, false},
      Msg("0030000007", "0010010", 1, false),
      Msg("0020160007", kLast, 1),
  };
  // One byte puts a cut at every possible place, 10 ends the first piece exactly between header
  // and body, and the whole stream puts all the messages into one chunk.
  for (std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{3}, std::size_t{10},
                            std::size_t{11}, std::size_t{17}}) {
    SCOPED_TRACE(piece);
    CPacketParser p;
    EXPECT_EQ(FeedAll(p, stream, piece), want);
    EXPECT_EQ(p.HeldBytes(), 0u);
  }
}

TEST(PacketParser, TwoPacketsInOneFeed) {
  const std::string first = Pkt(OP_LOGIN, 1, kLoginOk);
  const std::string second = Pkt(OP_LOGOUT, 2, kLast);
  const std::string both = first + second;
  CPacketParser p;
  int used = 0;
  ASSERT_EQ(p.Feed(both.data(), static_cast<int>(both.size()), used), kFeedMessage);
  // Feed must stop at the message's last byte, here 10 + 23 = 33, or the caller would lose the
  // start of the second packet.
  EXPECT_EQ(used, static_cast<int>(first.size()));
  EXPECT_EQ(p.Header().nOpCode, OP_LOGIN);
  EXPECT_EQ(p.Header().nSeqNo, 1);
  EXPECT_EQ(p.Header().nBodyLen, 23);
  p.Reset(OP_LOGIN);
  int used2 = 0;
  ASSERT_EQ(p.Feed(both.data() + used, static_cast<int>(both.size()) - used, used2), kFeedMessage);
  EXPECT_EQ(used2, static_cast<int>(second.size()));
  EXPECT_EQ(p.Header().nOpCode, OP_LOGOUT);
  EXPECT_EQ(p.Header().nSeqNo, 2);
  EXPECT_NE(p.Result(), nullptr);
}

TEST(PacketParser, ZeroLengthBody) {
  // Alone it gives nothing and the next packet parses normally.
  {
    CPacketParser p;
    EXPECT_EQ(FeedAll(p, Pkt(OP_LOGIN, 5, "") + Pkt(OP_LOGOUT, 6, kLast), 1),
              std::vector<Event>{Msg("0020060007", kLast, 1)});
  }
  // After a held packet it closes the held message under the held header.
  {
    // The logout packet only ends the message: it is delivered as the login packet's, and the
    // count stays 1 because a packet without a body is not counted.
    CPacketParser p;
    EXPECT_EQ(FeedAll(p, Pkt(OP_LOGIN, 5, kMore) + Pkt(OP_LOGOUT, 6, ""), 64),
              std::vector<Event>{Msg("0010050007", kMore, 1)});
  }
}

TEST(PacketParser, ShortBodiesAreHeld) {
  // Seven bytes that do not announce more close a message (kLast, above); one
  // to six bytes are held, and the next packet's body is appended.
  const std::string whole = "000003abc" + kLast;
  for (std::size_t n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const std::string first = Pkt(OP_LOGIN, 1, whole.substr(0, n));
    const std::string second = Pkt(OP_LOGIN, 2, whole.substr(n));
    CPacketParser p;
    int used = 0;
    EXPECT_EQ(p.Feed(first.data(), static_cast<int>(first.size()), used), kFeedNeedMore);
    EXPECT_EQ(used, static_cast<int>(first.size()));
    // Only the body bytes count here; the header of a completed packet no longer does.
    EXPECT_EQ(p.HeldBytes(), n);
    EXPECT_EQ(FeedAll(p, second, 100), std::vector<Event>{Msg(second.substr(0, 10), whole, 2)});
  }
}

TEST(PacketParser, TagsAreCheckedOnTheJoinedBody) {
  // A value cut across the packet boundary is whole once joined.
  const std::string a = kMore + "085010abcde";
  // The tag in the first body declares ten bytes but only five follow, so a check on each packet
  // alone would break the stream.
  const std::string b = "fghij" + kLast;
  CPacketParser p;
  EXPECT_EQ(FeedAll(p, Pkt(OP_LOGIN, 3, a) + Pkt(OP_LOGIN, 3, b), 5),
            std::vector<Event>{Msg("0010030012", a + b, 2)});
}

TEST(PacketParser, NonDigitOperationOrSequenceIsReadAsLeadingDigits) {
  // The fields are "001", "x10" and "0007". The sequence starts with a letter, so it reads as 0 in
  // spite of the digits after it.
  const std::string stream = std::string("001x1") + "00007" + kLast;
  CPacketParser p;
  int used = 0;
  ASSERT_EQ(p.Feed(stream.data(), static_cast<int>(stream.size()), used), kFeedMessage);
  EXPECT_EQ(p.Header().nOpCode, OP_LOGIN);
  EXPECT_EQ(p.Header().nSeqNo, 0);
}

TEST(PacketParser, DroppedOperationsLeaveTheStreamIntact) {
  for (int op : {OP_FORCE_LOGOUT, OP_CLIENT_READY, 13, 999}) {
    SCOPED_TRACE(op);
    CPacketParser p;
    // Holding and joining depend on the bodies, not the operation, so two packets give one drop
    // with a count of 2, and the logout after them is still found.
    const auto got =
        FeedAll(p, Pkt(op, 0, kMore) + Pkt(op, 0, kLast) + Pkt(OP_LOGOUT, 9, kLast), 4);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, "drop");
    EXPECT_EQ(got[0].packets, 2);
    EXPECT_EQ(got[1], Msg("0020090007", kLast, 1));
  }
}

TEST(PacketParser, BrokenStreams) {
  // The 105th full packet would take the join past 1 MiB.
  std::string capBreach;
  // 104 bodies hold 1,038,960 bytes; another 9990 would make 1,048,950, above the cap of
  // 1,048,576. The parser refuses at the 105th header, before it takes any of that body.
  for (int i = 0; i < 105; ++i) capBreach += Pkt(OP_USERPOS_LIST, 4, FullMoreBody());

  struct Case {
    const char* what;
    std::string stream;
    BrokenReason why;
  } cases[] = {
      {"body above 9990", "0010019991" + std::string(9991, '0'), BrokenReason::kBodyTooLong},
      {"body length with letters", "00100100a5" + kLast, BrokenReason::kBadBodyLength},
      {"body length with a sign", "001001-007" + kLast, BrokenReason::kBadBodyLength},
      {"tag past the end",
       Pkt(OP_LOGIN, 1,
           "001001"
           "0"
           "085005abc"),
       BrokenReason::kTagsPastEnd},
      {"tag head past the end",
       Pkt(OP_LOGIN, 1,
           "0010010"
           "0850"),
       BrokenReason::kTagsPastEnd},
      {"join past the cap", capBreach, BrokenReason::kJoinTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (std::size_t piece : {c.stream.size(), std::size_t{4096}}) {
      CPacketParser p;
      const auto got = FeedAll(p, c.stream, piece);
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].kind, "broken");
      EXPECT_EQ(got[0].header, BrokenReasonText(c.why));
      EXPECT_EQ(p.HeldBytes(), 0u);
      // The same parser serves the next connection.
      EXPECT_EQ(FeedAll(p, Pkt(OP_LOGOUT, 8, kLast), 3),
                std::vector<Event>{Msg("0020080007", kLast, 1)});
    }
  }
}

TEST(PacketParser, LongJoinUnderTheCapIsAccepted) {
  // 104 full packets (1,038,960 bytes) and a closing one stay under 1 MiB.
  std::string stream, want;
  for (int i = 0; i < 104; ++i) {
    stream += Pkt(OP_USERPOS_LIST, 4, FullMoreBody());
    want += FullMoreBody();
  }
  stream += Pkt(OP_USERPOS_LIST, 4, kLast);
  want += kLast;
  CPacketParser p;
  EXPECT_EQ(FeedAll(p, stream, 65536), std::vector<Event>{Msg("1040040007", want, 105)});
}

TEST(PacketParser, ClearDropsHeldAndPartialPackets) {
  const std::string held = Pkt(OP_LOGIN, 1, kMore);
  // The full header and 4 of the 23 body bytes.
  const std::string partial = Pkt(OP_LOGIN, 2, kLoginOk).substr(0, 14);
  CPacketParser p;
  int used = 0;
  ASSERT_EQ(p.Feed(held.data(), static_cast<int>(held.size()), used), kFeedNeedMore);
  ASSERT_EQ(p.Feed(partial.data(), static_cast<int>(partial.size()), used), kFeedNeedMore);
  // 7 bytes of the held body, 4 of the partial one and the 10 header characters still in
  // reception.
  EXPECT_EQ(p.HeldBytes(), 21u);
  EXPECT_EQ(p.HeldPackets(), 1);
  // Without this the logout packet below would be taken as the rest of the partial login body.
  // Reset would not do, since it keeps held packets.
  p.Clear();
  EXPECT_EQ(p.HeldBytes(), 0u);
  EXPECT_EQ(FeedAll(p, Pkt(OP_LOGOUT, 3, kLast), 1),
            std::vector<Event>{Msg("0020030007", kLast, 1)});
}

// The parser keeps the row storage of a list message for the next one of its
// type. Each message must still get rows of its own: no row, value or count
// of an earlier message may show through, whatever came in between.
TEST(PacketParser, ListMessagesAfterEachOtherKeepTheirOwnRows) {
  const auto tag = [](int code, const std::string& value) {
    char head[32];
    std::snprintf(head, sizeof head, "%03d%03zu", code, value.size());
    return head + value;
  };
  // An empty phone or direction leaves the whole tag out, instead of sending it with an empty
  // value.
  const auto row = [&](const std::string& time, const std::string& phone, const std::string& dir) {
    return tag(TAG_CALL_TIME, time) + (phone.empty() ? "" : tag(TAG_SEND_PHONE, phone)) +
           (dir.empty() ? "" : tag(TAG_CALL_DIRECTION, dir));
  };
  const std::string big =
      kLast + tag(TAG_DATA_NUM, "5") + row("20140101000001", "07000000001", "1") +
      row("20140101000002", "07000000002", "0") + row("20140101000003", "07000000003", "1") +
      row("20140101000004", "07000000004", "1") + row("20140101000005", "07000000005", "0");
  // Fewer rows, and rows that lack tags: those keep their start values.
  const std::string small = kLast + row("t1", "", "") + row("t2", "07099999999", "");
  const struct {
    const char* what;
    std::string between;  // a message fed between the two lists
  } cases[] = {
      {"one after the other", ""},
      {"a single record between", Pkt(OP_LOGIN, 2, kLoginOk)},
      {"a list of another type between",
       Pkt(OP_VMS_LIST, 3,
           kLast + tag(TAG_SEND_TIME, "t9") + tag(TAG_SEND_PHONE, "s9") +
               tag(TAG_SEND_TIME, "t8"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CPacketParser p;
    const std::string stream =
        Pkt(OP_CALLLOG_LIST, 1, big) + c.between + Pkt(OP_CALLLOG_LIST, 4, small);
    std::vector<std::string> seen;
    int off = 0;
    // Not FeedAll, because the record's contents matter here and must be described before Reset
    // releases the record.
    while (off < static_cast<int>(stream.size())) {
      int used = 0;
      const int r = p.Feed(stream.data() + off, static_cast<int>(stream.size()) - off, used);
      off += used;
      ASSERT_NE(r, kFeedBroken);
      if (r != kFeedMessage) break;
      seen.push_back(DescribeRecord(p.Header().nOpCode, p.Result()));
      p.Reset(p.Header().nOpCode);
    }
    ASSERT_EQ(seen.size(), c.between.empty() ? 2u : 3u);
    // Shows that the first list really filled five rows, so there were old values that could show
    // through.
    EXPECT_NE(seen.front().find("row[5].szSendPhone=\"07000000005\""), std::string::npos);
    // Leftovers would be visible here: the small list sends no count, so nDataNum must be 0 and
    // not 5, and row 1 must have an empty phone and direction -1, not the big list's "07000000001"
    // and 1.
    EXPECT_EQ(seen.back(),
              "nResult=0\nnPosition=-1\nnDataNum=0\n"
              "row[1].szCallTime=\"t1\"\nrow[1].szSendPhone=\"\"\nrow[1].szRecvPhone=\"\"\n"
              "row[1].nCallDirection=-1\nrow[1].nCallResult=0\n"
              "row[2].szCallTime=\"t2\"\nrow[2].szSendPhone=\"07099999999\"\n"
              "row[2].szRecvPhone=\"\"\nrow[2].nCallDirection=-1\nrow[2].nCallResult=0\n");
    // After Clear the parser starts over with nothing kept.
    p.Clear();
    const std::string again = Pkt(OP_CALLLOG_LIST, 5, small);
    EXPECT_EQ(FeedAll(p, again, 7), std::vector<Event>{Msg(again.substr(0, 10), small, 1)});
  }
}

TEST(PacketParser, TagHelpers) {
  const std::string body =
      "0530012"
      "086014"
      "20140428021325"
      "220000";
  EXPECT_EQ(CPacketParser::CountTags(body.data(), static_cast<int>(body.size())), 3);
  // Without the last byte the third tag has five of its six head characters.
  EXPECT_EQ(CPacketParser::CountTags(body.data(), static_cast<int>(body.size()) - 1), -1);
  int pos = 0, tag = 0;
  char value[kMaxValueLen + 1];
  std::vector<std::pair<int, std::string>> got;
  while (CPacketParser::ReadTag(body.data(), static_cast<int>(body.size()), pos, tag, value))
    got.emplace_back(tag, value);
  EXPECT_EQ(pos, static_cast<int>(body.size()));
  // The empty value of the third tag is a valid tag, not the end of the body.
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{TAG_POSITION_CODE, "2"},
                                                           {TAG_SEND_TIME, "20140428021325"},
                                                           {TAG_TTS_MENT_AWAY, ""}}));
  pos = 7;
  // Only 5 bytes lie between position 7 and the given length of 12, too few for a tag head, and
  // pos must stay where it was.
  EXPECT_FALSE(CPacketParser::ReadTag(body.data(), 12, pos, tag, value));
  EXPECT_EQ(pos, 7);
}

}  // namespace
}  // namespace vonaril
