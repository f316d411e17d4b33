/*
 * Accepts or refuses a name as it stands, without altering it.
 */
#include "updater/file_names.h"

namespace tidewell {

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name == ".") return false;
  if (name.find("..") != std::string_view::npos) return false;
  // The length 3 keeps the NUL in the searched set.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

}  // namespace tidewell
