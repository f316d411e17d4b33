#include "protocol/tags.h"

namespace vonaril {

int ReadDecimalField(const char* p, std::size_t width) {
  int n = 0;
  for (std::size_t i = 0; i < width && p[i] >= '0' && p[i] <= '9'; ++i) n = n * 10 + (p[i] - '0');
  return n;
}

bool NextTag(std::string_view body, std::size_t& pos, Tag& tag) {
  if (pos > body.size() || body.size() - pos < 6) return false;
  const char* head = body.data() + pos;
  std::size_t len = static_cast<std::size_t>(ReadDecimalField(head + 3, 3));
  if (body.size() - pos - 6 < len) return false;
  tag.code = ReadDecimalField(head, 3);
  tag.value = body.substr(pos + 6, len);
  pos += 6 + len;
  return true;
}

int CountTags(std::string_view body) {
  int n = 0;
  return ForEachTag(body, [&](const Tag&) { ++n; }) ? n : -1;
}

}  // namespace vonaril
