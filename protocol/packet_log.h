// The packet log and the debug settings of the gateway connection.
//
// The packet log is a text file with one line per packet sent ("->") or
// received ("<-"): a local-time stamp, the operation, sequence number and body
// length of the header, then one bracketed item per tag with its name. Values
// of the masked tags (credentials and session keys) never reach the file;
// control bytes of the gateway's values (and of the header's number fields)
// are written as \xNN, so that no value can break a line. Each packet is
// appended and the file closed again; line ends are CR LF, the file being a
// Windows text file. The file is opened without following a symbolic link and
// made with mode 0600; a name that exists as anything but a regular file of
// this user is not written to.
//
// The debug settings file "Vonaril_Debug.ini" lies where plat::SettingsFile
// finds it (the host executable's folder, or the XDG folders). Section "COMMON" switches the packet log (read once, when the session
// engine is created) and the packet debug mode (read again for every message).
// In debug mode, a section named after an operation holds values, keyed by tag
// name, that replace fields of that operation's answer.
//
// CPacketLog::Write may be called from any thread; one lock keeps the lines of
// two packets apart. The free functions keep no state and may be called from
// any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/base/clock.h"

namespace vonaril {

inline constexpr char kDebugSettingsFileName[] = "Vonaril_Debug.ini";
inline constexpr char kPacketSent[] = "->";
inline constexpr char kPacketReceived[] = "<-";

// True for the tags whose values the log hides.
bool IsMaskedTag(int tag);

// One log line for a packet, starting with "\n" (in memory; Write turns every
// "\n" into CR LF on disk). packet begins with the 10 header characters; body
// is the body. Tags are walked up to the smaller of the declared body length
// and the body given; a tag that runs past that end ends the line.
std::string FormatPacketLogLine(const SYSTEMTIME& at, std::string_view direction,
                                std::string_view packet, std::string_view body);
// The same for a whole packet (header and body in one text).
std::string FormatPacketLogLine(const SYSTEMTIME& at, std::string_view direction,
                                std::string_view wholePacket);

class CPacketLog {
 public:
  // Names for the log lines: operations 0..499, tags 0..999; empty otherwise.
  std::string_view OpName(int op) const;
  std::string_view TagName(int tag) const;

  // Appends the packet's line to the file at path, stamped with the local time
  // of the call. A file that cannot be opened (or is refused, see above) is
  // skipped silently.
  void Write(const std::string& path, std::string_view direction, std::string_view packet,
             std::string_view body);
  // Appends a note about the received message of op, stamped like a packet
  // line: "[hh:mm:ss mmm] !! [op:NAME] text" (control bytes escaped).
  void Note(const std::string& path, int op, std::string_view text);

 private:
  void AppendLine(const std::string& path, const std::string& line);  // with mu_ held
  std::mutex mu_;
};

// "<dir>/Vonaril_YYYYMMDD_hhmmss.txt" for the local time at which the log was
// switched on.
std::string PacketLogFileName(const std::string& dir, const SYSTEMTIME& at);

// plat::SettingsFile("Vonaril_Debug.ini"); empty when no folder is known.
std::string DebugSettingsPath();

struct DebugSettings {
  bool bPacketLog = false;    // PKT_LOG_ENABLE is "WRITE_PKT_LOG" and PKT_LOG_DIR is longer than 1
  std::string logFile;        // the log file, when bPacketLog
  bool bPacketDebug = false;  // PKT_DEBUG as it read at that moment
};

// Reads section "COMMON" of the settings file; a missing file gives all
// defaults (everything off). at names the log file.
DebugSettings ReadDebugSettings(const std::string& settingsPath, const SYSTEMTIME& at);

// PKT_DEBUG is exactly "847". Reads the file on every call.
bool PacketDebugOn(const std::string& settingsPath);

// Replaces fields of the answer record of op by the values of section
// OpName(op): TAG_RESULT for every single-record operation, and a few more
// keys for OP_MACADDR_GET, OP_CLICKTOSMS_CHECK, OP_MACADDR_CHECK,
// OP_CLICKTOSMS_BULK_CHECK and OP_PARTNER_AUTH. Values are stored as the parser
// would store them (numbers by their leading digits, texts cut to the field).
// Gathered lists (multi-item operations) and a null record are left alone;
// list rows are never touched.
void ApplyDebugOverrides(int op, void* record, const std::string& settingsPath);

}  // namespace vonaril
