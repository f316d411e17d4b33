// Unpacking a downloaded zip into the work folder (libzip).
//
// Every entry is checked before anything is written: an entry whose name is
// empty, absolute ("/x", "\x", "C:x"), holds a ".." component or a
// backslash, or that is a link (or any other non-regular kind recorded in its
// Unix attributes) fails the whole archive, as does a declared total above
// the cap. Then every regular file entry is extracted below the folder
// (folder entries only create folders), each through a staged file, with the
// modification time that reads back as the entry's time under the updater's
// fixed file-time rule (see date_time.h). Bytes are counted as they are
// inflated, so an entry that inflates past its declared size, or past the
// cap, fails as well. Existing files of the same name are replaced.
//
// The entry's time: libzip turns an entry's DOS time into a time_t with the
// C library's local zone; converting that back with the same zone returns
// the DOS fields, which are then taken as the date-time the file must read as.
//
// One caller at a time per folder; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tidewell {

struct UnpackResult {
  bool ok = false;
  std::string error;  // why it failed, for logs
  int files = 0;      // regular files extracted
};

UnpackResult UnpackZip(const std::string& zip_path, const std::string& folder,
                       std::uint64_t max_total_bytes);

}  // namespace tidewell
