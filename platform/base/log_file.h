// Plain-text log files that outside input can neither forge nor redirect.
//
// OpenLogForAppend opens a log for appending the way every log of the system
// is opened: never through a symbolic link, never a FIFO, device or other
// non-regular file, only a file owned by this process's user; a missing file
// is created with mode 0600. (On Windows: never through a link or junction,
// only a plain disk file; who may write it is the folder's rights.)
// AppendLogText copies text into a log line with
// its control bytes (below 0x20, and 0x7F) written as \xNN, so that a value
// from a peer or a host can never end a line or start a forged one; every
// other byte (code page text included) goes as it is.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// A descriptor open for appending (the caller closes it), or -1 with errno set.
int OpenLogForAppend(const std::string& path);

void AppendLogText(std::string& out, std::string_view text);

}  // namespace plat
