// Walking the tags of a message body.
//
// A tag is three code digits, three length digits and that many value bytes.
// The walker checks every length against the end of the body: a tag that runs
// past the end stops the walk and is reported, never read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vonaril {

struct Tag {
  int code = 0;
  std::string_view value;  // points into the body
};

// Reads a decimal field the way the protocol does: leading digits only; a field
// that does not start with a digit reads 0.
inline int ReadDecimalField(const char* p, std::size_t width) {
  int n = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const unsigned d = static_cast<unsigned>(static_cast<unsigned char>(p[i])) - '0';
    if (d > 9) break;
    n = n * 10 + static_cast<int>(d);
  }
  return n;
}

// The three-digit fields of a tag head (code, value length): the same reading
// as ReadDecimalField(p, 3), without the loop.
inline int ReadTagField(const char* p) {
  const unsigned a = static_cast<unsigned>(static_cast<unsigned char>(p[0])) - '0';
  const unsigned b = static_cast<unsigned>(static_cast<unsigned char>(p[1])) - '0';
  const unsigned c = static_cast<unsigned>(static_cast<unsigned char>(p[2])) - '0';
  if (a > 9) return 0;
  if (b > 9) return static_cast<int>(a);
  if (c > 9) return static_cast<int>(a * 10 + b);
  return static_cast<int>(a * 100 + b * 10 + c);
}

// A tag head (3 code digits, 3 length digits) as two numbers, read the way
// ReadTagField reads each field. Six digits, the head of every well-formed
// tag, are checked and converted together from one word when the body has 8
// bytes from the head on.
[[gnu::always_inline]] inline void ReadTagHead(const char* p, std::size_t left, unsigned& code,
                                               unsigned& len) {
  if (left >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // Bytes 0..5 less '0' each. A byte below '0' leaves its high bit set (and
    // may borrow from the next one, which is then wrong too, but the head is
    // taken apart the slow way anyway); without one, no byte borrowed, and a
    // byte above '9' is 10 or more, which adding 0x76 lifts to the high bit.
    const std::uint64_t d = (w & 0xFFFFFFFFFFFFULL) - 0x303030303030ULL;
    if (((d | (d + 0x767676767676ULL)) & 0x808080808080ULL) == 0) {
      // The length is on the walk's critical path (the next head's place
      // depends on it): read it from the bytes in place, in a short chain.
      const auto at = [p](int i) {
        return static_cast<unsigned>(static_cast<unsigned char>(p[i]));
      };
      constexpr unsigned kZeros111 = '0' * 111;
      code = (at(0) * 10 + at(1)) * 10 + at(2) - kZeros111;
      len = (at(3) * 10 + at(4)) * 10 + at(5) - kZeros111;
      return;
    }
  }
  code = static_cast<unsigned>(ReadTagField(p));
  len = static_cast<unsigned>(ReadTagField(p + 3));
}

// Reads the tag at pos and advances pos past it. Returns false, leaving pos
// unchanged, when the tag's head or value does not fit in the body.
inline bool NextTag(std::string_view body, std::size_t& pos, Tag& tag) {
  if (pos > body.size() || body.size() - pos < 6) return false;
  const char* head = body.data() + pos;
  unsigned code, len;
  ReadTagHead(head, body.size() - pos, code, len);
  if (body.size() - pos - 6 < len) return false;
  tag.code = static_cast<int>(code);
  tag.value = std::string_view(head + 6, len);
  pos += 6 + len;
  return true;
}

// Number of tags in the body, or -1 when a tag runs past the end.
int CountTags(std::string_view body);

// True when the body is a whole number of well-formed tags.
inline bool TagsWellFormed(std::string_view body) { return CountTags(body) >= 0; }

// Calls f(const Tag&) for every tag in order; returns false when a tag runs past
// the end (the tags before it have been visited).
template <class F>
bool ForEachTag(std::string_view body, F&& f) {
  std::size_t pos = 0;
  Tag tag;
  while (pos < body.size()) {
    if (!NextTag(body, pos, tag)) return false;
    f(tag);
  }
  return true;
}

}  // namespace vonaril
