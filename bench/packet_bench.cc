// Packet writer and parser against memcpy of the same bytes in the same pieces.
//   packet_build         fill a writer to a full 9999-byte packet, against
//                        copying the packet's bytes
//   packet_parse_stream  a stream of 32 full call-log packets fed to the
//                        parser in one call, parsed into records
//   packet_parse_1460    the same stream in 1460-byte pieces (one TCP segment)
//   packet_parse_1byte   the same stream in 1-byte pieces
//   packet_walk_stream   the stream's packets cut at their headers and their
//                        tags walked from head to head, storing nothing: the
//                        floor under packet_parse_stream
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "protocol/codes.h"
#include "protocol/packet_parser.h"
#include "protocol/packet_writer.h"
#include "protocol/record.h"
#include "protocol/tags.h"

namespace vonaril {
namespace {

using zavbench::Check;

// One call-log row of short tags: a realistic list body.
void AddRow(CPacketWriter& w, int i) {
  w.AddTag(TAG_CALL_TIME, "20140428021325");
  w.AddTag(TAG_SEND_PHONE, "07012345678");
  w.AddTag(TAG_RECV_PHONE, "01098765432");
  w.AddTagInt(TAG_CALL_DIRECTION, i & 1);
  w.AddTagInt(TAG_CALL_RESULT, 0);
}

// Fills a writer with rows until the next one no longer fits, then pads the
// body to exactly kMaxSendBody bytes with one text tag. Returns the rows.
int BuildFullPacket(CPacketWriter& w, int seq) {
  w.Reset();
  w.AddTagInt(TAG_RESULT, 0);
  int rows = 0;
  for (; w.BodyLen() + 68 <= kMaxSendBody - kTagHeadLen; ++rows) AddRow(w, rows);
  const int rest = kMaxSendBody - w.BodyLen() - kTagHeadLen;
  static const std::string pad(kMaxValueLen, 'p');
  w.AddTag(TAG_MEMO, pad.data(), rest);
  w.SetHeader(OP_CALLLOG_LIST, seq, w.BodyLen());
  return rows;
}

constexpr int kPackets = 32;

// kPackets full call-log packets back to back; the rows of each in *rows.
std::string CallLogStream(int* rows) {
  std::string stream;
  CPacketWriter w;
  for (int i = 0; i < kPackets; ++i) {
    *rows = BuildFullPacket(w, i + 1);
    int len = 0;
    const char* p = w.GetPacket(len);
    stream.append(p, static_cast<std::size_t>(len));
  }
  return stream;
}

void PacketBuild() {
  constexpr int kReps = 2000;
  CPacketWriter w;
  int len = 0;
  BuildFullPacket(w, 1);
  const std::string packet(w.GetPacket(len), static_cast<std::size_t>(len));
  Check(len == kMaxSendBody + kHeaderLen, "packet not full");
  std::vector<char> dst(packet.size());
  zavbench::Compare(
      "packet_build", "-",
      [&] {
        for (int i = 0; i < kReps; ++i) {
          std::memcpy(dst.data(), packet.data(), packet.size());
          zavbench::KeepMemory();
        }
      },
      [&] {
        for (int i = 0; i < kReps; ++i) {
          BuildFullPacket(w, i % 999 + 1);
          int n = 0;
          zavbench::Keep(w.GetPacket(n));
          Check(n == len, "packet not full");
        }
      });
}

void PacketParse(const char* name, std::size_t piece, const char* target, int reps) {
  int rowsPerPacket = 0;
  const std::string stream = CallLogStream(&rowsPerPacket);
  if (piece == 0) piece = stream.size();
  std::vector<char> dst(stream.size());
  CPacketParser parser;
  zavbench::Compare(
      name, target,
      [&] {
        for (int r = 0; r < reps; ++r) {
          for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::size_t n = std::min(piece, stream.size() - at);
            std::memcpy(dst.data() + at, stream.data() + at, n);
            zavbench::KeepMemory();
          }
        }
      },
      [&] {
        int messages = 0;
        std::size_t rows = 0;
        for (int r = 0; r < reps; ++r) {
          for (std::size_t at = 0; at < stream.size(); at += piece) {
            const char* data = stream.data() + at;
            int left = static_cast<int>(std::min(piece, stream.size() - at));
            while (left > 0) {
              int used = 0;
              const int res = parser.Feed(data, left, used);
              data += used;
              left -= used;
              Check(res != kFeedBroken, "stream reported broken");
              if (res == kFeedMessage) {
                ++messages;
                rows += RecordRowCount(parser.Header().nOpCode, parser.Result());
                parser.Reset(parser.Header().nOpCode);
              }
            }
          }
        }
        Check(messages == kPackets * reps, "lost messages");
        Check(rows == static_cast<std::size_t>(kPackets) * rowsPerPacket * reps, "lost rows");
      });
}

// The floor under the parse: the stream cut at each header and each body's
// tags walked (CountTags), against the same copy as packet_parse_stream.
void PacketWalk(int reps) {
  int rows = 0;
  const std::string stream = CallLogStream(&rows);
  const int tagsPerPacket = 1 + 5 * rows + 1;  // the result, the rows, the padding
  std::vector<char> dst(stream.size());
  zavbench::Compare(
      "packet_walk_stream", "-",
      [&] {
        for (int r = 0; r < reps; ++r) {
          std::memcpy(dst.data(), stream.data(), stream.size());
          zavbench::KeepMemory();
        }
      },
      [&] {
        long tags = 0;
        for (int r = 0; r < reps; ++r) {
          for (std::size_t at = 0; at + kHeaderLen <= stream.size();) {
            const std::string_view header(stream.data() + at, kHeaderLen);
            const std::size_t body =
                static_cast<std::size_t>(ReadDecimalField(header.data() + 6, 4));
            const int n = CountTags(std::string_view(stream.data() + at + kHeaderLen, body));
            Check(n >= 0, "tags run past a body");
            tags += n;
            at += kHeaderLen + body;
          }
        }
        Check(tags == static_cast<long>(tagsPerPacket) * kPackets * reps, "tags not walked");
      });
}

}  // namespace
}  // namespace vonaril

int main() {
  vonaril::PacketBuild();
  vonaril::PacketParse("packet_parse_stream", 0, "10", 400);
  vonaril::PacketParse("packet_parse_1460", 1460, "10", 400);
  vonaril::PacketParse("packet_parse_1byte", 1, "-", 20);
  vonaril::PacketWalk(400);
}
