/*
 * Builds a stamped line in memory and appends it to the log file, opening and closing the file for
 * each line so that no descriptor is kept between calls.
 */
#include "addressclient/address_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/base/clock.h"
#include "platform/base/folders.h"
#include "platform/base/log_file.h"

namespace adrona {

AddressLog::AddressLog(std::string folder)
    : path_(folder.empty() ? std::string(kLogFileName) : plat::JoinPath(folder, kLogFileName)) {}

bool AddressLog::Write(std::string_view text) const {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  char stamp[40];
  const int n = std::snprintf(stamp, sizeof stamp, "[%d/%02d/%02d %02d:%02d:%02d] ", t.wYear,
                              t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  std::string line(stamp, static_cast<std::size_t>(n));
  plat::AppendLogText(line, text);
  line.append("\r\n");

  const int fd = plat::OpenLogForAppend(path_);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < line.size()) {
    // write may take only part of the line, so the loop goes on from done; an interrupted call is
    // repeated, while another error or a zero result ends the loop and makes Write return false.
    const ssize_t w = ::write(fd, line.data() + done, line.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  ::close(fd);
  return done == line.size();
}

}  // namespace adrona
