/*
 * Turns command-line words into one packet. The operation and sequence words are checked first,
 * then the tag words are resolved and added to a local writer in their given order, and the header
 * is written last. The first bad word ends the work with an error text and leaves the packet
 * empty.
 */
#include "hosts/packet_build.h"

#include <cctype>

#include "platform/base/codepage.h"
#include "protocol/codes.h"
#include "protocol/packet_writer.h"

namespace zavpkt {
namespace {

// At most three digits are read, so n cannot overflow. Signs, blanks and an empty word are
// refused, and so is "0001" for its length.
std::optional<int> Number(std::string_view word, int max) {
  if (word.empty() || word.size() > 3) return std::nullopt;
  int n = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > max) return std::nullopt;
  return n;
}

// Only a is raised to upper case, so b must already be upper case: pass the user's word first and
// the table's name second.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != static_cast<unsigned char>(b[i]))
      return false;
  return true;
}

template <class NameOf>
std::optional<int> Lookup(std::string_view word, int last, NameOf nameOf) {
  // A number is taken up to 999 whatever last is; last bounds just the search by name. Codes with
  // an empty name are skipped.
  if (auto n = Number(word, 999)) return n;
  for (int code = 0; code <= last; ++code) {
    const std::string_view name = nameOf(code);
    if (!name.empty() && SameName(word, name)) return code;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> LookupOp(std::string_view word) { return Lookup(word, 499, vonaril::OpName); }

std::optional<int> LookupTag(std::string_view word) { return Lookup(word, 999, vonaril::TagName); }

BuildResult BuildPacket(std::string_view op, std::string_view seq,
                        const std::vector<std::string>& tags) {
  BuildResult r;
  const auto opCode = LookupOp(op);
  if (!opCode) {
    r.error = "unknown operation: " + std::string(op);
    return r;
  }
  const auto seqNo = Number(seq, 999);
  if (!seqNo) {
    r.error = "sequence number must be 0 to 999: " + std::string(seq);
    return r;
  }
  vonaril::CPacketWriter w;
  for (const std::string& word : tags) {
    // Splits at the first '=', so the value may itself hold one. Without '=' the whole word is the
    // name.
    const std::size_t eq = word.find('=');
    const std::string_view name = std::string_view(word).substr(0, eq);
    const auto tag = LookupTag(name);
    if (!tag) {
      r.error = "unknown tag: " + std::string(name);
      return r;
    }
    int got;
    std::string value;
    if (eq == std::string::npos) {
      got = w.AddTag(*tag, nullptr);
    } else {
      // Converted before it is measured, because the limit counts code page bytes: "한국어" is 9
      // bytes in UTF-8 but 6 in code page 949.
      value = plat::Utf8ToAnsi(std::string_view(word).substr(eq + 1));
      got = value.size() > static_cast<std::size_t>(vonaril::kMaxValueLen)
                ? vonaril::kErrPacketFull
                : w.AddTag(*tag, value.data(), static_cast<int>(value.size()));
    }
    if (got == vonaril::kErrPacketFull) {
      // Both failures share one code; the size of the value tells which text fits.
      r.error = value.size() > static_cast<std::size_t>(vonaril::kMaxValueLen)
                    ? "value of " + std::string(name) + " is longer than 999 bytes"
                    : "packet full at " + std::string(name) + " (body limit 9989 bytes)";
      return r;
    }
  }
  // The header carries the body length, which is known once the last tag is in.
  w.SetHeader(*opCode, *seqNo, w.BodyLen());
  int len = 0;
  const char* p = w.GetPacket(len);
  r.packet.assign(p, static_cast<std::size_t>(len));
  return r;
}

}  // namespace zavpkt
