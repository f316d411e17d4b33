/*
 * Counts a body's tags in one ForEachTag walk, dropping the partial count on failure.
 */
#include "protocol/tags.h"

namespace vonaril {

int CountTags(std::string_view body) {
  int n = 0;
  return ForEachTag(body, [&](const Tag&) { ++n; }) ? n : -1;
}

}  // namespace vonaril
