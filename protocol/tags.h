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
int ReadDecimalField(const char* p, std::size_t width);

// Reads the tag at pos and advances pos past it. Returns false, leaving pos
// unchanged, when the tag's head or value does not fit in the body.
bool NextTag(std::string_view body, std::size_t& pos, Tag& tag);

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
