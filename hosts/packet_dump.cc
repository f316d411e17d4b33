/*
 * Decodes a byte stream into a text report. StreamDumper feeds the bytes to its parser and writes
 * a block when a message is complete; dropped messages come through a handler that the parser
 * calls while it is being fed. Both paths print their tags with WriteTags, which hides secret
 * values and passes the others through FormatValue. The parser keeps unfinished input between
 * calls, so a stream may be fed in pieces of any size, with Finish called after the last one.
 */
#include "hosts/packet_dump.h"

#include <cstdio>

#include "platform/base/codepage.h"
#include "protocol/codes.h"
#include "protocol/packet_log.h"
#include "protocol/record.h"
#include "protocol/tags.h"

namespace zavpkt {
namespace {

// The byte is taken as unsigned char so that 0xC7 prints as C7 and is not widened as a negative
// number.
void Escape(std::string& out, unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", b);
  out += buf;
}

std::string NameOr(std::string_view name) {
  return name.empty() ? std::string("(unassigned)") : std::string(name);
}

// "op 104 OP_USERPOS_LIST, seq 2"
std::string Describe(const vonaril::PacketHeader& h) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "op %d ", h.nOpCode);
  std::string s = buf + NameOr(vonaril::OpName(h.nOpCode));
  std::snprintf(buf, sizeof buf, ", seq %d", h.nSeqNo);
  return s + buf;
}

std::string Packets(int n) { return n == 1 ? "1 packet" : std::to_string(n) + " packets joined"; }

}  // namespace

std::string FormatValue(std::string_view ansi) {
  std::string out;
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    const auto b = static_cast<unsigned char>(ansi[i]);
    // Doubled so that a backslash in the data cannot be mistaken for the start of an escape.
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
    } else if (b >= 0x80) {
      // One character of the code page (two bytes after a lead byte); shown as
      // UTF-8 when the code page maps it, else escaped byte by byte.
      const std::size_t n = plat::IsDBCSLeadByte(b) && i + 1 < ansi.size() ? 2 : 1;
      const std::string utf8 = plat::AnsiToUtf8(ansi.substr(i, n));
      // A character the code page maps starts with a byte of 0x80 or more in UTF-8. Otherwise just
      // the first byte is escaped and the next one goes through the loop by itself: C7 0A gives
      // \xC7\x0A.
      if (!utf8.empty() && static_cast<unsigned char>(utf8[0]) >= 0x80) {
        out += utf8;
        // The loop's own step covers the first byte, so a pair adds one more.
        i += n - 1;
      } else {
        Escape(out, b);
      }
    } else {
      Escape(out, b);
    }
  }
  return out;
}

bool IsSecretTag(int tag) { return vonaril::IsMaskedTag(tag); }

RecordDescriber RecordFields(bool showSecrets) {
  // The flag is captured by value because the describer outlives this call. A null predicate hides
  // nothing.
  return [showSecrets](int op, const void* record) {
    return vonaril::DescribeRecord(op, record, showSecrets ? nullptr : &IsSecretTag);
  };
}

void WriteTags(std::ostream& out, std::string_view body, std::string_view indent,
               bool showSecrets) {
  std::size_t pos = 0;
  vonaril::Tag tag;
  while (pos < body.size()) {
    // pos still marks the start of the bad tag here, so the rest of the body is reported from
    // there. Nothing after it can be decoded, since a tag's length is what leads to the next one.
    if (!vonaril::NextTag(body, pos, tag)) {
      out << indent << "(" << body.size() - pos << " bytes do not form a tag: \""
          << FormatValue(body.substr(pos)) << "\")\n";
      return;
    }
    char head[32];
    std::snprintf(head, sizeof head, "%03d ", tag.code);
    out << indent << head << NameOr(vonaril::TagName(tag.code)) << " (" << tag.value.size()
        << "): ";
    if (!showSecrets && IsSecretTag(tag.code))
      out << "??????????\n";
    else
      out << "\"" << FormatValue(tag.value) << "\"\n";
  }
}

StreamDumper::StreamDumper(std::ostream& out, RecordDescriber describe, bool showSecrets)
    : out_(out), describe_(std::move(describe)), showSecrets_(showSecrets) {
  // The handler holds this, so the dumper must stay at its address while the parser can call it.
  // It runs inside parser_.Feed, which keeps the drop reports in stream order with the messages.
  parser_.SetDropHandler([this](const vonaril::DroppedMessage& d) {
    ++dropped_;
    out_ << "dropped: " << Describe(d.header) << ", body " << d.body.size() << " bytes, "
         << Packets(d.packets) << " (no parser for this operation)\n";
    WriteTags(out_, d.body, "  ", showSecrets_);
  });
}

bool StreamDumper::Feed(std::string_view bytes) {
  if (broken_) return false;
  // One call may bring several messages or just a piece of one; the parser tells how much it took,
  // and the loop goes on with the rest.
  while (!bytes.empty()) {
    int used = 0;
    const int r = parser_.Feed(bytes.data(), static_cast<int>(bytes.size()), used);
    // Counted before the result is looked at, so a break is reported at the offset after the bytes
    // the parser took.
    offset_ += static_cast<std::size_t>(used);
    bytes.remove_prefix(static_cast<std::size_t>(used));
    if (r == vonaril::kFeedMessage) {
      // Must come before Reset, because the header, body and record are read from the parser.
      WriteMessage();
      parser_.Reset(parser_.Header().nOpCode);
    } else if (r == vonaril::kFeedBroken) {
      broken_ = true;
      out_ << "broken stream at byte " << offset_ << ": "
           << vonaril::BrokenReasonText(parser_.LastBroken()) << "; " << bytes.size()
           << " more bytes not decoded (the connection would be rebuilt here)\n";
      return false;
    }
  }
  return true;
}

void StreamDumper::WriteMessage() {
  ++messages_;
  const vonaril::PacketHeader& h = parser_.Header();
  const std::string_view body = parser_.MessageBody();
  out_ << "message " << messages_ << ": " << Describe(h) << ", body " << body.size() << " bytes, "
       << Packets(parser_.MessagePackets()) << "\n";
  out_ << "  header \"" << FormatValue(parser_.MessageHeaderText()) << "\"\n";
  WriteTags(out_, body, "  ", showSecrets_);
  // The describer is optional, and without a parsed record there is nothing to hand it.
  if (describe_ && parser_.Result()) {
    const std::string text = describe_(h.nOpCode, parser_.Result());
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      // The last line may lack a line break. "first line\nsecond line" is cut at 10 and at its
      // end, 22; start then becomes 23 and the loop stops. A trailing break adds no empty line.
      if (end == std::string::npos) end = text.size();
      out_ << "  | " << std::string_view(text).substr(start, end - start) << "\n";
      start = end + 1;
    }
  }
}

void StreamDumper::Finish() {
  // A break has been reported already, and an empty parser means that the stream ended between
  // messages.
  if (broken_ || parser_.HeldBytes() == 0) return;
  out_ << "stream ends inside a message: " << parser_.HeldPackets()
       << " packet(s) waiting for their continuation, " << parser_.HeldBytes() << " bytes held\n";
}

}  // namespace zavpkt
