// The voice box, the voice messages and their voice files through the object,
// as a script host calls them, against the gateway stand-in and its web host.
#include <ctime>
#include <filesystem>

#include "features/wav.h"
#include "platform/base/ini.h"
#include "protocol/codes.h"
#include "session/session_settings.h"
#include "sim/gateway/sms_behaviour.h"
#include "sim/gateway/voice_behaviour.h"
#include "sim/gateway/voice_tone.h"
#include "tests/object_fixture.h"

namespace vonaril::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives the object's voice members from the host side and checks three things against each other:
// the codes a call returns, the events it raises later, and the packets or web requests that
// reached the gateway. A typical test activates the object, stages recipients or times, makes the
// call, then waits for its event before looking at what the gateway holds, since the answer
// arrives after the call has returned. Settings in the ini file and delays or faults in the
// gateway have to be in place before the call they are meant to affect. Rows of a list event are
// read inside the event handler, using the key the event carries.
constexpr DISPID kEvVBoxList = 0x192, kEvVBoxDelete = 0x193, kEvVoiceLimit = 0x259,
                 kEvPrelisten = 0x25a, kEvSendTts = 0x25b, kEvSendRecord = 0x25c,
                 kEvSendPoll = 0x25d, kEvList = 0x25e, kEvDelete = 0x25f, kEvComplete = 0x260;

// Adds the voice gateway, clock stepping and WAV comparison to the common object fixture. Helpers
// that use ASSERT return only from themselves on failure, so tests wrap them in
// ASSERT_NO_FATAL_FAILURE to stop as well.
class Voice : public ObjectFixture {
 protected:
  Voice() : ObjectFixture(4) {}

  // The pointer is dereferenced unchecked, so the peer must exist and carry a voice behaviour. The
  // reference reaches the gateway's live state: changes made through it hold for the calls that
  // follow.
  sim::VoiceBehaviour& Gateway() { return *peer_->Behaviour<sim::VoiceBehaviour>(); }

  // Every guarded method has a one-second slot: each call here comes a little
  // more than a second after the one before.
  Codes Later(const char* member, const std::vector<Arg>& args) {
    // Moves the clock instead of sleeping, so a table of many cases runs quickly. The extra 100 ms
    // keeps a call clear of the edge of its one-second slot.
    plat::ShiftClock(1100ms);
    return Call(member, args);
  }

  // Stages n distinct 11-digit numbers, 01055550000 upwards, so the last of 61 is 01055550060.
  // Counting starts at zero on each call, so a second call would stage the same numbers again.
  void AddCallees(int n) {
    for (int i = 0; i < n; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "0105555%04d", i);
      ASSERT_EQ(Codes{}, Call("VoiceMsg_Send_CalleePhone_Add", {number}));
    }
  }

  // The packets of op received so far.
  std::vector<sim::ReceivedPacket> PacketsOf(int op) const {
    // Keeps the order in which the peer lists its packets, so callers can index the parts of a
    // split request. The result is a copy: packets that arrive later need a new call.
    std::vector<sim::ReceivedPacket> out;
    for (const sim::ReceivedPacket& p : peer_->Packets())
      if (p.op == op) out.push_back(p);
    return out;
  }

  // Waits until `count` events of id have arrived.
  bool WaitEvents(DISPID id, std::size_t count) {
    // The predicate ignores the event it is handed and counts the recorded ones, so count is a
    // total for the whole test and not a number of new events. A test that repeats a request
    // therefore notes the size first and waits for seen + 1.
    return static_cast<bool>(
        WaitEvent([&](const Received&) { return Events(id).size() >= count; }));
  }

  // Temporary voice files left in the private folder (the stand-in keeps its
  // certificate there too).
  static int VoiceTempFiles() {
    // rfind with position 0 can match at the start of the name alone, which makes it a prefix
    // test. Other files in the folder are not counted.
    int n = 0;
    for (const auto& e : fs::directory_iterator(plat::TempFolder()))
      if (e.path().filename().string().rfind("voice-", 0) == 0) ++n;
    return n;
  }
  // The *_ClearAll members have no arguments and no result.
  void Clear(void (*clear)(IZavAdi*)) {
    // The member is called on the host's thread, through OnHost, like the other object calls. The
    // parameter is a plain function pointer, so a lambda passed here cannot capture anything.
    OnHost([&] { clear(obj_.get()); });
  }

  // Drops the 44-byte header of a plain PCM WAV file. A file shorter than that gives an empty
  // string, where substr would throw, so the comparison fails and the test carries on.
  static std::string Samples(const std::string& wav) {
    return wav.size() < 44 ? "" : wav.substr(44);
  }
  // What the component's decoder makes of a served file.
  static std::string Decoded(int codec, const std::string& raw) {
    // Two bytes are reserved per decoded sample: 8000 bytes of ADPCM hold 16000 samples and need
    // 32000 bytes. DecodeBlock writes straight into this buffer, so it must have its full size
    // beforehand.
    std::string out(SampleCount(codec, raw.size()) * 2, '\0');
    // ADPCM samples build on the ones before them, so a file has to start from a fresh decoder
    // state. Sharing one decoder between files would spoil the expected samples.
    AdpcmDecoder d;
    DecodeBlock(codec, 2, {reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}, d,
                reinterpret_cast<std::uint8_t*>(out.data()));
    return out;
  }
};

// ---- Voice box -------------------------------------------------------------------

TEST_F(Voice, VoiceBoxListsAndSavesItsFirstMessage) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  std::vector<std::vector<std::string>> rows;
  // Other events pass through the handler too, hence the check of the id. The list event carries
  // the result, the row count and the key, in that order, and the key is what Cell needs to find a
  // row.
  SetHandler([&](const Received& r) {
    if (r.id != kEvVBoxList) return S_OK;
    const long key = std::stol(r.args.at(2));
    for (long i = 0; i < std::stol(r.args.at(1)); ++i) {
      rows.push_back({Cell("GetData_VBoxList", key, i, "szCallTime"),
                      Cell("GetData_VBoxList", key, i, "szCallerPhone"),
                      Cell("GetData_VBoxList", key, i, "nPlayTime"),
                      Cell("GetData_VBoxList", key, i, "bRead")});
    }
    return S_OK;
  });
  ASSERT_EQ(Codes{}, Call("VBox_List", {"20261201000000000"}));
  std::optional<Received> ev = WaitEvent(kEvVBoxList);
  ASSERT_TRUE(ev);
  EXPECT_EQ("0", ev->args.at(0));
  EXPECT_EQ("2", ev->args.at(1));
  std::optional<sim::ReceivedPacket> list = peer_->WaitForPacket(OP_VMS_LIST, kWait);
  ASSERT_TRUE(list);
  // The 17-digit time given to the call goes out as 20 digits, filled up with zeros on the right.
  EXPECT_EQ("20261201000000000000", sim::TagValue(list->tags, TAG_UPDATE_TIME));
  const std::vector<std::vector<std::string>> want{
      {"20261201093000000000", "0212345678", "2", "false"},
      {"20261202141500000000", "01055556666", "3", "true"}};
  // The handler fills rows while an event is being delivered, so the comparison is made on the
  // host's side too and does not race with it.
  OnHost([&] { EXPECT_EQ(want, rows); });

  const std::string wav = scratch_ / "first.wav";
  ASSERT_EQ(Codes{}, Later("VBox_SaveFile", {"20261201093000000000", wav}));
  const std::string audio = Gateway().VoiceBox().at(0).audio;
  std::string saved;
  ASSERT_TRUE(plat::ReadFile(wav, saved));
  // One ADPCM byte holds two samples and each becomes two bytes, hence the factor 4: 8000 served
  // bytes give 32000 bytes of samples after the header.
  EXPECT_EQ(44 + 4 * audio.size(), saved.size());  // 2 seconds: 16000 samples of 16 bits
  EXPECT_EQ(44u + 32000u, saved.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print 32000 bytes of binary data.
  EXPECT_TRUE(Samples(saved) == Decoded(kAdpcm, audio));
  // The last web request is the download just made. Its query shows that the time is passed on as
  // the full 20 digits.
  const std::vector<sim::WebRequest> web = peer_->Web()->Http().Requests();
  ASSERT_FALSE(web.empty());
  EXPECT_EQ("/pcphone/VoiceMessageLinker?pid=11&voicemessagetype=2&time=20261201093000000000",
            web.back().target);
  // The temporary file is gone.
  EXPECT_EQ(0, VoiceTempFiles());
}

TEST_F(Voice, VoiceBoxArgumentsAndPlan) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  // In the cases with -100401 the second code is the position of the refused argument, counted
  // from 1. The bad times come first in their calls and give 1, and the short path gives 2.
  const struct {
    const char* member;
    std::vector<Arg> args;
    Codes want;
  } cases[] = {
      {"VBox_List", {"2026-12-01 00:00:00.000"}, {-100401, 1}},           // 23 bytes
      {"VBox_List", {"20260230000000000"}, {-100401, 1}},                 // 30 February
      {"VBox_List", {"20261201000000000123"}, {0, 0}},                    // 20 digits
      {"VBox_SaveFile", {"2026120109300000000", "x.wav"}, {-100401, 1}},  // 19 digits
      {"VBox_SaveFile", {"20261201093000000000", "x.w"}, {-100401, 2}},   // 3 bytes
      {"VBox_SaveFile", {"20261201093000000001", scratch_ / "x.wav"}, {-240201, -106}},
      {"VBox_SaveFile", {"20261201093000000000", scratch_ / "no-folder/x.wav"}, {-240202, -12}},
      {"VBox_Delete", {}, {-100403, 0}},
      {"VBox_Delete_Add", {"2026120109300000000"}, {-100401, 1}},
  };
  // The cases share one object and run in order. The one staging call comes last and is refused,
  // so the delete before it finds an empty list and gives -100403. The check after the loop shows
  // that the two failed saves left no temporary file behind.
  for (const auto& c : cases) EXPECT_EQ(c.want, Later(c.member, c.args)) << c.member;
  EXPECT_EQ(0, VoiceTempFiles());
}

TEST_F(Voice, TheFreePlanHasNoVoiceBox) {
  ASSERT_NO_FATAL_FAILURE(Activate("01022223333"));
  // Nothing is staged here, yet the answer is the plan's code and not the -100403 of an empty
  // list, so the plan is checked first.
  EXPECT_EQ((Codes{-100202, 0}), Later("VBox_Delete", {}));
  EXPECT_EQ((Codes{-100202, 0}), Later("VBox_List", {"20261201000000000"}));
  EXPECT_EQ((Codes{-100202, 0}), Later("VBox_SaveFile", {"20261201093000000000", "x.wav"}));
}

TEST_F(Voice, ListAnswersMoveTheVoiceAddressUnlessTheyCarryNone) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  // A one-second file at a second address, so that the path of the web request tells which address
  // the object used.
  Gateway().AddFile("elsewhere", {sim::ToneFile(sim::kToneAdpcm, 1), {}, {}});
  const std::string elsewhere = Gateway().FileUrl("elsewhere");
  // The order of the two rounds matters. The first moves the address to elsewhere; the second
  // sends an empty one, and the save must still go to elsewhere. Run the other way round, the
  // empty round would have no moved address to keep.
  for (const std::optional<std::string>& url :
       {std::optional<std::string>(elsewhere), std::optional<std::string>("")}) {
    Gateway().SetRowVoiceUrl(url);
    // Taken anew in each round, because the events of the round before are still recorded and
    // would satisfy a wait for a fixed count.
    const std::size_t seen = Events(kEvVBoxList).size();
    ASSERT_EQ(Codes{}, Later("VBox_List", {"20261201000000000"}));
    ASSERT_TRUE(WaitEvents(kEvVBoxList, seen + 1));
    ASSERT_EQ(Codes{}, Later("VBox_SaveFile", {"20261201093000000000", scratch_ / "a.wav"}));
    const std::vector<sim::WebRequest> web = peer_->Web()->Http().Requests();
    ASSERT_FALSE(web.empty());
    EXPECT_EQ("/voicefile/elsewhere", web.back().path) << "after a row with \"" << *url << "\"";
  }
}

TEST_F(Voice, DeletingStagedTimesRaisesOneEvent) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  ASSERT_EQ(Codes{}, Call("VBox_Delete_Add", {"20261201093000000000"}));
  ASSERT_EQ(Codes{}, Call("VBox_Delete_Add", {"20261231000000000000"}));  // not in the box
  EXPECT_EQ("2", Property("nVBox_Delete_AddCnt"));
  std::vector<std::string> times;
  // Collects the times of the delete event as it is delivered. The count is the second argument
  // and the key the third, as with the list event.
  SetHandler([&](const Received& r) {
    if (r.id == kEvVBoxDelete)
      for (long i = 0; i < std::stol(r.args.at(1)); ++i)
        times.push_back(Cell("GetData_VBoxDelete", std::stol(r.args.at(2)), i, "szCallTime"));
    return S_OK;
  });
  ASSERT_EQ(Codes{}, Later("VBox_Delete", {}));
  std::optional<Received> ev = WaitEvent(kEvVBoxDelete);
  ASSERT_TRUE(ev);
  EXPECT_EQ("51", ev->args.at(0));  // the last answer's result: the unknown time
  EXPECT_EQ("2", ev->args.at(1));
  OnHost([&] {
    EXPECT_EQ((std::vector<std::string>{"20261201093000000000", "20261231000000000000"}), times);
  });
  const std::vector<sim::ReceivedPacket> packets = PacketsOf(OP_VMS_DEL);
  ASSERT_EQ(2u, packets.size());
  // Both packets carry one sequence number, so they belong to one request, and that request ends
  // in a single event although it gets two answers.
  EXPECT_EQ(packets[0].seq, packets[1].seq);
  // The box started with two messages. The known time removed one, and the unknown one removed
  // nothing, even though the event reports 51 as its result.
  EXPECT_EQ(1u, Gateway().VoiceBox().size());
  EXPECT_EQ("2", Property("nVBox_Delete_AddCnt"));  // staged until ClearAll
  Clear([](IZavAdi* o) { o->VBox_Delete_ClearAll(); });
  EXPECT_EQ("0", Property("nVBox_Delete_AddCnt"));
  EXPECT_EQ(1u, Events(kEvVBoxDelete).size());
}

// ---- Voice messages --------------------------------------------------------------

TEST_F(Voice, RecipientChecks) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  // The first three numbers are refused and must not be staged; the fourth is accepted. The count
  // of 128 further down relies on exactly one of these going in.
  const struct {
    const char* phone;
    Codes want;
  } cases[] = {
      {"0101234", {-100401, 1}},        // 7 digits
      {"070-1111-0001", {-100301, 0}},  // the using phone
      {"0601234567", {-100303, 0}},     // a special-service prefix
      {"001-44-20-1234", {0, 0}},       // international: the phone may call abroad
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.want, Call("VoiceMsg_Send_CalleePhone_Add", {c.phone})) << c.phone;
  // One number from the table and 127 more fill the list to its limit of 128. The next one is
  // refused with -100402 and the limit as the second code, and the count stays where it was.
  ASSERT_NO_FATAL_FAILURE(AddCallees(127));
  EXPECT_EQ((Codes{-100402, 128}), Call("VoiceMsg_Send_CalleePhone_Add", {"01099998888"}));
  EXPECT_EQ("128", Property("nVoiceMsg_Send_CalleePhone_AddCnt"));
  Clear([](IZavAdi* o) { o->VoiceMsg_Send_CalleePhone_ClearAll(); });
  EXPECT_EQ("0", Property("nVoiceMsg_Send_CalleePhone_AddCnt"));
  // With the list cleared, a send with valid texts is refused at once with -100403.
  EXPECT_EQ((Codes{-100403, 0}), Later("VoiceMsg_Send_Record", {"Kim", "Title"}));
}

TEST_F(Voice, TextAndExampleLimitsOfTheSends) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  ASSERT_NO_FATAL_FAILURE(AddCallees(1));
  // One byte either side of the limit for an example: 253 is accepted and 254 refused.
  const std::string ex253(253, 'e'), ex254(254, 'e');
  // Builds the eleven arguments of a poll, with the third and fourth examples left empty. The
  // examples are arguments 5 to 9, which is why an empty second example is reported as 6 and an
  // overlong fifth one as 9.
  auto poll = [](long count, std::string e1, std::string e2, std::string e5) {
    return std::vector<Arg>{"Kim", "Poll", "Which day?", count, e1, e2, "", "", e5, 0L, ""};
  };
  const struct {
    const char* member;
    std::vector<Arg> args;
    Codes want;
  } cases[] = {
      {"VoiceMsg_Send_TTS", {"Kim", "Title", std::string(499, 't'), 0L, ""}, {-100401, 3}},
      {"VoiceMsg_Send_TTS", {"Kim", "Title", std::string(498, 't'), 0L, ""}, {0, 0}},
      {"VoiceMsg_Send_TTS", {std::string(19, 'k'), "Title", "hi", 0L, ""}, {-100401, 1}},
      {"VoiceMsg_Send_Record", {"Kim", std::string(51, 't')}, {-100401, 2}},
      {"VoiceMsg_Send_Poll", poll(2, "Mon", "", ""), {-100401, 6}},
      {"VoiceMsg_Send_Poll", poll(1, ex254, "", ""), {-100401, 5}},
      {"VoiceMsg_Send_Poll", poll(0, "Mon", "", ""), {-100401, 4}},
      // An example beyond the count is sent too, so it is held to the same limit.
      {"VoiceMsg_Send_Poll", poll(2, "Mon", "Tue", ex254), {-100401, 9}},
      {"VoiceMsg_Send_Poll", poll(2, ex253, "Tue", "Fri"), {0, 0}},
  };
  // Just two cases are accepted, one text send and one poll. The refused ones must put nothing on
  // the wire, which the single poll packet below confirms for the polls.
  for (const auto& c : cases) EXPECT_EQ(c.want, Later(c.member, c.args)) << c.member;
  ASSERT_TRUE(WaitEvents(kEvSendTts, 1));
  ASSERT_TRUE(WaitEvents(kEvSendPoll, 1));
  EXPECT_EQ((std::vector<std::string>{"0", "0", "-99901"}), Events(kEvSendTts).at(0).args);
  const std::vector<sim::ReceivedPacket> polls = PacketsOf(OP_VOICEMSG_POLL);
  ASSERT_EQ(1u, polls.size());
  // Refers into the polls vector, which has to stay alive for the checks that follow.
  const sim::WireTags& t = polls[0].tags;
  // Texts of a poll go out with a full stop added, so the 253-byte example travels as 254 bytes.
  // An empty example stays empty and gets none.
  EXPECT_EQ("Kim.", sim::TagValue(t, TAG_USER_NAME));
  EXPECT_EQ("Which day?.", sim::TagValue(t, TAG_VOICEMSG_CONTENT1));
  EXPECT_EQ(ex253 + ".", sim::TagValue(t, TAG_VOICEMSG_EXAMPLE1));
  EXPECT_EQ("Tue.", sim::TagValue(t, TAG_VOICEMSG_EXAMPLE2));
  EXPECT_EQ("", sim::TagValue(t, TAG_VOICEMSG_EXAMPLE3));
  EXPECT_EQ("Fri.", sim::TagValue(t, TAG_VOICEMSG_EXAMPLE5));
  // A send that is not reserved still has its time field filled, with twenty zeros.
  EXPECT_EQ("N", sim::TagValue(t, TAG_IS_RESERVE));
  EXPECT_EQ(std::string(20, '0'), sim::TagValue(t, TAG_RESERVE_TIME));
}

TEST_F(Voice, SixtyOneRecipientsGoInThreePacketsWithOneEvent) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  ASSERT_NO_FATAL_FAILURE(AddCallees(61));
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Send_TTS", {"Kim", "Notice", "Meeting at three", 0L, ""}));
  // The completion event comes once the gateway has the whole message, so the packets can be
  // counted without a further wait.
  ASSERT_TRUE(WaitEvent(kEvComplete));
  const std::vector<sim::ReceivedPacket> packets = PacketsOf(OP_VOICEMSG_TTS);
  ASSERT_EQ(3u, packets.size());
  // The first seven characters of the body differ in the last place alone: 1 while more parts
  // follow, 0 on the final one. With 30 recipients to a packet, 61 make 30, 30 and 1.
  const char* marks[] = {"0010011", "0010011", "0010010"};
  const char* counts[] = {"30", "30", "1"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(marks[i], packets[i].body.substr(0, 7)) << i;
    EXPECT_EQ(counts[i], sim::TagValue(packets[i].tags, TAG_DATA_NUM)) << i;
    EXPECT_EQ(packets[0].seq, packets[i].seq);
  }
  const std::vector<sim::ReceivedVoiceMessage> got = Gateway().Received();
  // The gateway joins the three parts into one message, and the last recipient shows that the
  // order was kept: index 60 gives 01055550060.
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(61u, got[0].recipients.size());
  EXPECT_EQ("01055550060", got[0].recipients.back());
  const std::vector<Received> sent = Events(kEvSendTts);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((std::vector<std::string>{"0", "0", "-99901"}), sent[0].args);
  // The completion event names the message by the gateway's id and its title, so a host can match
  // it to a send.
  EXPECT_EQ((std::vector<std::string>{std::to_string(got[0].id), "Notice"}),
            WaitEvent(kEvComplete)->args);
}

TEST_F(Voice, EachSendKeepsItsOwnTextAndRecipients) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  Gateway().SetAnswerDelay(OP_VOICEMSG_CHECK,
                           300ms);  // both checks are still out when the second send is made
  ASSERT_EQ(Codes{}, Call("VoiceMsg_Send_CalleePhone_Add", {"01011110000"}));
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Send_TTS", {"Kim", "First", "first text", 0L, ""}));
  // The first send is still waiting for its check when its recipients are cleared and others
  // staged. It has to work from its own copy; reading the shared list after the check would send
  // the first text to the second list.
  Clear([](IZavAdi* o) { o->VoiceMsg_Send_CalleePhone_ClearAll(); });
  ASSERT_EQ(Codes{}, Call("VoiceMsg_Send_CalleePhone_Add", {"01022220000"}));
  ASSERT_EQ(Codes{}, Call("VoiceMsg_Send_CalleePhone_Add", {"01033330000"}));
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Send_Record", {"Lee", "Second"}));
  ASSERT_TRUE(WaitEvents(kEvComplete, 2));
  std::vector<sim::ReceivedVoiceMessage> got = Gateway().Received();
  ASSERT_EQ(2u, got.size());
  // Arrival order is not what is tested, so the messages are sorted by op, highest first, which
  // puts the text send at index 0.
  std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.op > b.op; });
  EXPECT_EQ(OP_VOICEMSG_TTS, got[0].op);
  EXPECT_EQ((std::vector<std::string>{"01011110000"}), got[0].recipients);
  EXPECT_EQ("first text.", sim::TagValue(got[0].packets[0], TAG_VOICEMSG_CONTENT1));
  EXPECT_EQ("Kim.", sim::TagValue(got[0].packets[0], TAG_USER_NAME));
  EXPECT_EQ(OP_VOICEMSG_RECORD, got[1].op);
  EXPECT_EQ((std::vector<std::string>{"01022220000", "01033330000"}), got[1].recipients);
  // The name in a recorded send goes out without the full stop that the text send adds.
  EXPECT_EQ("Lee", sim::TagValue(got[1].packets[0], TAG_USER_NAME));
  EXPECT_EQ(1u, Events(kEvSendTts).size());
  EXPECT_EQ(1u, Events(kEvSendRecord).size());
  // One packet for each send: neither was split, repeated or sent under the other's op.
  EXPECT_EQ(2u, PacketsOf(OP_VOICEMSG_TTS).size() + PacketsOf(OP_VOICEMSG_RECORD).size());
}

TEST_F(Voice, RefusedCheckAndLimitQuery) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  // A limit of 100 with 99 used leaves room for one recipient. The event below gives the used
  // count before the limit.
  Gateway().SetLimit(100, 99);
  ASSERT_EQ(Codes{}, Call("VoiceMsg_LimitSendCnt_GetInfo", {}));
  std::optional<Received> limit = WaitEvent(kEvVoiceLimit);
  ASSERT_TRUE(limit);
  EXPECT_EQ((std::vector<std::string>{"0", "0", "99", "100"}), limit->args);
  ASSERT_NO_FATAL_FAILURE(AddCallees(2));  // one more than the month allows
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Send_Record", {"Kim", "Title"}));
  std::optional<Received> refused = WaitEvent(kEvSendRecord);
  ASSERT_TRUE(refused);
  // This refusal is reported in the first argument, 329, with 0 in the second. The refusal forced
  // below shows up in the second argument instead, as 52.
  EXPECT_EQ((std::vector<std::string>{"329", "0", "1"}), refused->args);
  // The two recipients are still staged, so the same send can be repeated, this time with the
  // check itself refused by the gateway.
  peer_->Refuse(OP_VOICEMSG_CHECK, 52, 1);
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Send_Record", {"Kim", "Title"}));
  ASSERT_TRUE(WaitEvents(kEvSendRecord, 2));
  EXPECT_EQ("52", Events(kEvSendRecord).at(1).args.at(1));
  // Neither send got past its check, so no message packet may have left.
  EXPECT_TRUE(PacketsOf(OP_VOICEMSG_RECORD).empty());
}

TEST_F(Voice, ReserveTimesUpToTheFortiethDayAt2359) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  ASSERT_NO_FATAL_FAILURE(AddCallees(1));
  std::tm now{};
  now.tm_year = 2026 - 1900;
  now.tm_mon = 2;  // 1 March 2026, 10:00 local time; the fortieth day is 10 April
  now.tm_mday = 1;
  now.tm_hour = 10;
  // Leaves it to mktime to work out daylight saving, so that 10:00 is local time in whatever zone
  // the test runs.
  now.tm_isdst = -1;
  // The allowed range is counted from today, so the clock is pinned. From 1 March, 30 days lead to
  // 31 March and 10 more to 10 April.
  plat::FixWallTime(std::chrono::system_clock::from_time_t(std::mktime(&now)));
  // Fills in a send that is valid apart from its time, the fifth argument, so a refusal with 5 can
  // come from the time alone. In the poll the time is the eleventh.
  auto tts = [](const char* when) { return std::vector<Arg>{"Kim", "Title", "text", 1L, when}; };
  const struct {
    const char* member;
    std::vector<Arg> args;
    Codes want;
  } cases[] = {
      {"VoiceMsg_Send_TTS", tts("20260411000000000"), {-100401, 5}},  // the day after
      {"VoiceMsg_Send_TTS", tts("20250410120000000"), {-100401, 5}},  // a year before
      {"VoiceMsg_Send_TTS", tts("2026-04-10 12:00"), {-100401, 5}},   // separators
      {"VoiceMsg_Send_TTS", tts("20260230120000000"), {-100401, 5}},  // 30 February
      {"VoiceMsg_Send_Poll",
       {"Kim", "Poll", "Q", 1L, "A", "", "", "", "", 1L, "20260411000000000"},
       {-100401, 11}},
      {"VoiceMsg_Send_TTS", tts("20260410235900000"), {0, 0}},  // the last minute allowed
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Later(c.member, c.args)) << c.member;
  ASSERT_TRUE(WaitEvents(kEvSendTts, 1));
  const std::vector<sim::ReceivedPacket> sent = PacketsOf(OP_VOICEMSG_TTS);
  // Of the cases above, just the last may have sent a text message. Its 17-digit time arrives
  // filled up to 20 digits.
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("Y", sim::TagValue(sent[0].tags, TAG_IS_RESERVE));
  EXPECT_EQ("20260410235900000000", sim::TagValue(sent[0].tags, TAG_RESERVE_TIME));
}

TEST_F(Voice, PreviewsAreSavedAtTheirOwnPathsInTheirCodec) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  const struct {
    int codec;
    const char* text;  // 5 bytes: 1.25 seconds of tone
    std::string path;
  } cases[] = {{sim::kToneAlaw, "hello", scratch_ / "alaw.wav"},
               {sim::kToneAdpcm, "adpcm", scratch_ / "adpcm.wav"}};
  for (const auto& c : cases) {
    // The gateway keeps this codec until it is set again. The second case leaves it at ADPCM, and
    // the file sizes worked out further down depend on that.
    Gateway().SetPrelistenCodec(c.codec);
    const std::size_t seen = Events(kEvPrelisten).size();
    ASSERT_EQ(Codes{}, Later("VoiceMsg_Prelisten_SaveFile", {c.text, c.path}));
    ASSERT_TRUE(WaitEvents(kEvPrelisten, seen + 1));
    EXPECT_EQ((std::vector<std::string>{"0", "0", c.path}), Events(kEvPrelisten).back().args);
    std::string wav;
    ASSERT_TRUE(plat::ReadFile(c.path, wav));
    const std::string tone = sim::ToneFile(c.codec, 1.25);
    // The gateway and the component number their codecs separately, so the value is translated
    // before decoding.
    EXPECT_TRUE(Samples(wav) == Decoded(c.codec == sim::kToneAlaw ? kAlaw : kAdpcm, tone))
        << c.path;
  }
  EXPECT_EQ(0, VoiceTempFiles());
  // Two previews at once: each answer is saved at its own request's path.
  Gateway().SetAnswerDelay(OP_TTS_PRE_LISTENING, 300ms);
  // Earlier previews are still recorded, so the two new events are found at seen and seen + 1, in
  // the order of the requests.
  const std::size_t seen = Events(kEvPrelisten).size();
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Prelisten_SaveFile", {"one", scratch_ / "one.wav"}));
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Prelisten_SaveFile", {"two two", scratch_ / "two.wav"}));
  ASSERT_TRUE(WaitEvents(kEvPrelisten, seen + 2));
  EXPECT_EQ(scratch_ / "one.wav", Events(kEvPrelisten).at(seen).args.at(2));
  EXPECT_EQ(scratch_ / "two.wav", Events(kEvPrelisten).at(seen + 1).args.at(2));
  // The stand-in speaks a second and a twentieth of a second per byte of text.
  EXPECT_EQ(44u + 4u * sim::ToneFile(sim::kToneAdpcm, 1.0 + 3 / 20.0).size(),
            fs::file_size(scratch_ / "one.wav"));
  // The two texts differ in length, 3 and 7 bytes, so they last 1.15 and 1.35 seconds. Swapped
  // answers would show up as wrong file sizes even if both paths were right.
  EXPECT_EQ(44u + 4u * sim::ToneFile(sim::kToneAdpcm, 1.0 + 7 / 20.0).size(),
            fs::file_size(scratch_ / "two.wav"));
  EXPECT_EQ((Codes{-100401, 1}),
            Later("VoiceMsg_Prelisten_SaveFile", {std::string(501, 'a'), "x.wav"}));
  EXPECT_EQ((Codes{-100401, 2}), Later("VoiceMsg_Prelisten_SaveFile", {"hi", "x.w"}));
}

TEST_F(Voice, AStalledPreviewHoldsUpNoOtherEvent) {
  constexpr DISPID kEvHeartBeat = 0x6a, kEvSmsRecv = 0x1fa;
  // Only the preview's total bound ends this download: the stand-in sends
  // half the file and then nothing.
  const std::string ini = plat::JoinPath(plat::ExeFolder(), kSessionSettingsFile);
  // Written before Activate, like the other settings in these tests. The total bound is 3 seconds
  // while the stall bound is ten minutes, so the stall bound cannot be what ends the preview.
  ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, "VoicePreviewTimeoutMs", "3000"));
  ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, "VoiceStallTimeoutMs", "600000"));
  ASSERT_NO_FATAL_FAILURE(Activate());
  Gateway().SetPrelistenFault(sim::VoiceFileFault::kStall);
  const std::size_t seen = Events(kEvPrelisten).size();
  const std::size_t beats = Events(kEvHeartBeat).size(), sms = Events(kEvSmsRecv).size();
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Prelisten_SaveFile", {"stalls", scratch_ / "stall.wav"}));
  // Makes sure the download has begun before anything is pushed; otherwise the events could arrive
  // ahead of the stall and prove nothing.
  ASSERT_TRUE(Gateway().WaitFilesServed(1, kWait));

  // The download hangs; a heartbeat and a pushed SMS still come at once.
  ASSERT_EQ(1, peer_->PushRaw(sim::HeartbeatPacket()));
  peer_->Push(OP_CLICKTOSMS_RECV_NOTI,
              peer_->Behaviour<sim::SmsBehaviour>()->Receive(11, "01099990000", "07011110001",
                                                             "ping", "20261220093000123"));
  ASSERT_TRUE(WaitEvents(kEvHeartBeat, beats + 1));
  ASSERT_TRUE(WaitEvents(kEvSmsRecv, sms + 1));
  // If the preview had already ended, the two events would not show that they can pass a hanging
  // download, so the test checks that it is still out.
  EXPECT_EQ(seen, Events(kEvPrelisten).size()) << "the preview was not held up";

  // The bound ends the preview: a broken-off download, no file.
  const auto preview =
      WaitEvent([&](const Received&) { return Events(kEvPrelisten).size() > seen; }, 60000ms);
  ASSERT_TRUE(preview);
  // A failed preview still raises its event, with an empty path in place of the requested one, so
  // a host is not left waiting.
  EXPECT_EQ((std::vector<std::string>{"-1", "-104", ""}), Events(kEvPrelisten).at(seen).args);
  EXPECT_FALSE(fs::exists(scratch_ / "stall.wav"));
}

TEST_F(Voice, ObjectReleaseGivesUpAStalledPreview) {
  // Released while the download hangs: the object goes without waiting out
  // the voice host.
  const std::string ini = plat::JoinPath(plat::ExeFolder(), kSessionSettingsFile);
  // Both bounds are ten minutes, so neither can end the download while the test runs. The body
  // stops with the download hanging, and the release that follows has to break it off.
  ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, "VoicePreviewTimeoutMs", "600000"));
  ASSERT_TRUE(plat::IniWrite(ini, kSessionSettingsSection, "VoiceStallTimeoutMs", "600000"));
  ASSERT_NO_FATAL_FAILURE(Activate());
  Gateway().SetPrelistenFault(sim::VoiceFileFault::kStall);
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Prelisten_SaveFile", {"stalls", scratch_ / "stall.wav"}));
  ASSERT_TRUE(Gateway().WaitFilesServed(1, kWait));
}

TEST_F(Voice, ListAndDeleteSentMessages) {
  ASSERT_NO_FATAL_FAILURE(Activate());
  ASSERT_NO_FATAL_FAILURE(AddCallees(1));
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Send_Record", {"Kim", "Recorded"}));
  ASSERT_TRUE(WaitEvent(kEvComplete));
  // The sent list takes no 20-digit time, although the voice box list accepts one.
  EXPECT_EQ((Codes{-100401, 1}), Later("VoiceMsg_List", {"20261201000000000000"}));
  std::vector<std::string> row;
  // A row is read only when the event reports exactly one. With another count, row stays empty and
  // the comparison below fails.
  SetHandler([&](const Received& r) {
    if (r.id == kEvList && r.args.at(1) == "1") {
      const long key = std::stol(r.args.at(2));
      for (const char* col : {"nVoiceMsgID", "nVoiceMsgType", "szTitle", "bReserve", "bSendTry"})
        row.push_back(Cell("GetData_VoiceMsgList", key, 0, col));
    }
    return S_OK;
  });
  ASSERT_EQ(Codes{}, Later("VoiceMsg_List", {"20260101000000000"}));
  ASSERT_TRUE(WaitEvent(kEvList));
  // The id is given out by the gateway, so it is read from there and then used both to check the
  // row and to stage the delete.
  const int id = Gateway().Received().at(0).id;
  OnHost([&] {
    EXPECT_EQ((std::vector<std::string>{std::to_string(id), "2", "Recorded", "false", "true"}),
              row);
  });
  // Zero is refused when it is staged, so it does not count towards the staged ids: the count is 1
  // after the valid one.
  EXPECT_EQ((Codes{-100401, 1}), Call("VoiceMsg_Delete_Add", {0L}));
  ASSERT_EQ(Codes{}, Call("VoiceMsg_Delete_Add", {static_cast<long>(id)}));
  EXPECT_EQ("1", Property("nVoiceMsg_Delete_VoiceMsgID_AddCnt"));
  ASSERT_EQ(Codes{}, Later("VoiceMsg_Delete", {}));
  std::optional<Received> del = WaitEvent(kEvDelete);
  ASSERT_TRUE(del);
  EXPECT_EQ("0", del->args.at(0));
  EXPECT_EQ("1", del->args.at(1));
  EXPECT_TRUE(Gateway().Received().empty());
}

TEST_F(Voice, ResultPageOpensInTheBrowserOfTheSetting) {
  const std::string browser = scratch_ / "browser", record = scratch_ / "argv.txt";
  // A small shell script stands in for the browser and writes its arguments one to a line. It
  // writes to a temporary name and renames it at the end, so the loop below cannot read a
  // half-written record.
  const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                             record + ".tmp\" && mv \"" + record + ".tmp\" \"" + record + "\"\n";
  ASSERT_TRUE(plat::WriteFileAtomic(browser, script, 0755));
  // The command needs the script's path and the placeholders: %u becomes the page address, and
  // %wx%h becomes one argument, 940x840.
  ASSERT_TRUE(plat::IniWrite(plat::JoinPath(plat::ExeFolder(), kSessionSettingsFile),
                             kSessionSettingsSection, "BrowserCommand", browser + " %u %wx%h"));
  ASSERT_NO_FATAL_FAILURE(Activate());
  // Refused calls report the bad argument by position: 4 is outside the accepted first values, and
  // 0 is not accepted as a message id.
  EXPECT_EQ((Codes{-100401, 1}), Later("VoiceMsg_OpenURL_Result", {4L, 9L}));
  EXPECT_EQ((Codes{-100401, 2}), Later("VoiceMsg_OpenURL_Result", {1L, 0L}));
  ASSERT_EQ(Codes{}, Later("VoiceMsg_OpenURL_Result", {3L, 5001L}));
  std::optional<sim::ReceivedPacket> select = peer_->WaitForPacket(OP_USERPOS_SEL, kWait);
  ASSERT_TRUE(select);
  std::string argv;
  const auto until = std::chrono::steady_clock::now() + kWait;
  // The browser runs as a separate process and raises no event, so its record is polled for. If it
  // does not appear in time, argv stays empty and the comparison fails.
  while (!plat::ReadFile(record, argv) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  // The session in the address must be the one the object sent in its select packet, so it is
  // taken from there. The 5001 given to the call ends up as sid.
  EXPECT_EQ("http://" + address_ + ":43212/pcphoneweb/index.jsp?RID=40&entry_id=4711&phone_id=11" +
                "&session=" + sim::TagValue(select->tags, TAG_SESSION_ID) + "&sid=5001\n940x840\n",
            argv);
}

}  // namespace
}  // namespace vonaril::testing
