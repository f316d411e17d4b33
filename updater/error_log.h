// The updater's error log, "Update/ErrorLog.log" in the installation.
//
// Create loads every line of an existing log (or creates an empty file, and
// the log's folder, when there is none). WriteLog appends one line
// "YYYY-MM-DD HH:NN:SS/<type>/<file>/<text>" with every space of the whole
// line turned into '_', and writes the whole log back: beside the file, then
// renamed over it, so a crash leaves the old log or the new one. Bytes that
// would break a line or its fields are written as %XX: control bytes (NUL,
// CR, LF, ...) anywhere, and '/' and '%' in the type and the file name. Lines are
// bytes of the ANSI code page, written with CR LF.
//
// One owner; the updater's thread only.
#pragma once

#include <string>
#include <vector>

namespace tidewell {

class TSaveErrorLog {
 public:
  explicit TSaveErrorLog(std::string FileFullPath);
  TSaveErrorLog(const TSaveErrorLog&) = delete;
  TSaveErrorLog& operator=(const TSaveErrorLog&) = delete;

  // False when the file could not be written (the line is kept in memory).
  bool WriteLog(const std::string& LogType, const std::string& Filename,
                const std::string& LogString);

  const std::vector<std::string>& lines() const { return fLogfile; }

 private:
  std::vector<std::string> fLogfile;
  std::string fFileFullPath;
};

}  // namespace tidewell
