// The library's log file, "Adrona.log".
//
// Each Write opens the file for appending (plat::OpenLogForAppend: no link
// is followed, only a regular file of this user, created 0600), writes one
// line as a single append — the local time stamp "[Y/MM/DD hh:mm:ss] ", the
// text (ANSI code page, no conversion) with its control bytes as \xNN, and
// CR LF — and closes it again. Texts of the engine and of the host alike go
// through here, so neither can end a line or forge one. A line whose file
// cannot be opened or written is dropped. Lines of two threads never mix
// within a line.
//
// The folder is fixed at construction; empty means the process's current
// directory. Any thread may call Write.
#pragma once

#include <string>
#include <string_view>

namespace adrona {

inline constexpr char kLogFileName[] = "Adrona.log";

class AddressLog {
 public:
  explicit AddressLog(std::string folder);

  const std::string& path() const { return path_; }

  // False when the line was dropped.
  bool Write(std::string_view text) const;

 private:
  std::string path_;
};

}  // namespace adrona
