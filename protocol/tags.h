// Walking the tags of a message body.
//
// A tag is three code digits, three length digits and that many value bytes.
// The walker checks every length against the end of the body: a tag that runs
// past the end stops the walk and is reported, never read.
#pragma once

#include <cstddef>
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

// Reads the tag at pos and advances pos past it. Returns false, leaving pos
// unchanged, when the tag's head or value does not fit in the body.
inline bool NextTag(std::string_view body, std::size_t& pos, Tag& tag) {
  if (pos > body.size() || body.size() - pos < 6) return false;
  const char* head = body.data() + pos;
  const std::size_t len = static_cast<std::size_t>(ReadTagField(head + 3));
  if (body.size() - pos - 6 < len) return false;
  tag.code = ReadTagField(head);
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
