/*
 * Turns gateway packets into log lines in a file, and reads the debug settings that switch this on
 * or change received answers. Under the log's lock a packet is formatted into one string, with
 * masked values replaced, and that string is then appended in one open, write and close. The
 * settings functions all read through ReadKey and keep nothing between calls. ApplyDebugOverrides
 * carries the keys it finds into an answer record through SetRecordField.
 */
#include "protocol/packet_log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/base/folders.h"
#include "platform/base/ini.h"
#include "platform/base/log_file.h"
#include "protocol/codes.h"
#include "protocol/records.h"
#include "protocol/request_table.h"
#include "protocol/tags.h"

namespace vonaril {
namespace {

// TAG_APP_SID and TAG_APP_KEY are credentials as well: the login answer hands
// them out and the logout request sends them back, so they are hidden like the
// password and the session id.
constexpr int kMaskedTags[] = {TAG_SESSION_ID,       TAG_USER_ID,     TAG_PASSWORD,
                               TAG_ENTRY_ID,         TAG_ENCODED_SID, TAG_PARTNER_CODE,
                               TAG_PARTNER_PASSWORD, TAG_APP_SID,     TAG_APP_KEY};

constexpr char kMaskedValue[] = "??????????";

void Append(std::string& out, const char* fmt, auto... args) {
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  // snprintf returns the length the full text would have had, so the count is capped at the 63
  // characters that buf really holds; a negative result adds nothing.
  if (n > 0) out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

// A value as "%s" prints it: up to its first zero byte.
std::string_view AsCText(std::string_view v) {
  const std::size_t nul = v.find('\0');
  return nul == std::string_view::npos ? v : v.substr(0, nul);
}

// The settings key of a field override; `absent` is the default that means the
// key is not there.
struct FieldOverride {
  int op;  // 0: every single-record operation
  int tag;
  const char* absent;
};

constexpr char kNotFound[] = "*NOT FOUND*";

// Applied in this order. OP_MACADDR_GET's key reads "100" when missing, and a
// value of "100" counts as missing too.
constexpr FieldOverride kOverrides[] = {
    {0, TAG_RESULT, kNotFound},
    {OP_MACADDR_GET, TAG_MAC_ADDR, "100"},
    {OP_CLICKTOSMS_CHECK, TAG_CHECK_RESULT, kNotFound},
    {OP_CLICKTOSMS_CHECK, TAG_MESSAGE, kNotFound},
    {OP_CLICKTOSMS_CHECK, TAG_URL_LINK, kNotFound},
    {OP_MACADDR_CHECK, TAG_MAC_AUTH_RESULT, kNotFound},
    {OP_CLICKTOSMS_BULK_CHECK, TAG_CHECK_RESULT, kNotFound},
    {OP_PARTNER_AUTH, TAG_PARTNER_AUTH_RESULT, kNotFound},
    {OP_PARTNER_AUTH, TAG_PARTNER_AUTH_DESCRIPTION, kNotFound},
};

// Read buffer sizes of the "COMMON" keys and of an override value.
constexpr DWORD kLogEnableSize = 50;
constexpr DWORD kLogDirSize = 260;
constexpr DWORD kDebugSize = 20;
constexpr DWORD kOverrideSize = 1000;

std::string ReadKey(const char* section, const char* key, const char* def, DWORD size,
                    const std::string& file) {
  // The size counts the terminating zero: with kDebugSize 20, at most 19 characters come back. The
  // resize below drops the unused rest of the buffer.
  std::string buf(size, '\0');
  const DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file.c_str());
  buf.resize(std::min<DWORD>(n, size - 1));
  return buf;
}

}  // namespace

bool IsMaskedTag(int tag) {
  return std::find(std::begin(kMaskedTags), std::end(kMaskedTags), tag) != std::end(kMaskedTags);
}

std::string FormatPacketLogLine(const SYSTEMTIME& at, std::string_view direction,
                                std::string_view packet, std::string_view body) {
  // One byte longer than the header and zero-filled, so fields missing from a short packet read as
  // empty: "00100" gives the sequence number "00" and no length.
  char head[11] = {};
  std::memcpy(head, packet.data(), std::min<std::size_t>(packet.size(), 10));
  const int op = ReadDecimalField(head, 3);
  const int declared = ReadDecimalField(head + 6, 4);

  std::string line;
  line.reserve(64 + body.size() * 2);
  Append(line, "\n[%02d:%02d:%02d %03d] ", at.wHour, at.wMinute, at.wSecond, at.wMilliseconds);
  line.append(direction);
  Append(line, " [%03d:", op);
  line.append(vonaril::OpName(op));
  line.append(", ");
  plat::AppendLogText(line, AsCText(std::string_view(head + 3, 3)));
  line.append(", ");
  plat::AppendLogText(line, AsCText(std::string_view(head + 6, 4)));
  line.append("] ");

  const std::string_view walked =
      body.substr(0, std::min<std::size_t>(body.size(), static_cast<std::size_t>(declared)));
  std::size_t pos = 0;
  Tag tag;
  while (pos < walked.size() && NextTag(walked, pos, tag)) {
    const bool masked = IsMaskedTag(tag.code);
    // A masked tag prints its code plus the current second: TAG_USER_ID (16) shows as 058 at
    // second 42, under its true name. Its length is written as 000, so that is hidden too.
    Append(line, "[%03d:", masked ? tag.code + at.wSecond : tag.code);
    line.append(vonaril::TagName(tag.code));
    if (masked) {
      line.append(", 000, ");
      line.append(kMaskedValue);
    } else {
      // The length is that of the whole value, while the text stops at a zero byte, so the two can
      // differ.
      Append(line, ", %03d, ", static_cast<int>(tag.value.size()));
      plat::AppendLogText(line, AsCText(tag.value));
    }
    line.append("] ");
  }
  return line;
}

std::string FormatPacketLogLine(const SYSTEMTIME& at, std::string_view direction,
                                std::string_view wholePacket) {
  // A bare header gives an empty body; the size check also keeps substr from throwing on a packet
  // shorter than 10 characters.
  const std::string_view body =
      wholePacket.size() > 10 ? wholePacket.substr(10) : std::string_view();
  return FormatPacketLogLine(at, direction, wholePacket, body);
}

// The vonaril:: prefix is needed: inside the class a plain OpName would name this method, which
// would then call itself without end.
std::string_view CPacketLog::OpName(int op) const { return vonaril::OpName(op); }
std::string_view CPacketLog::TagName(int tag) const { return vonaril::TagName(tag); }

void CPacketLog::Write(const std::string& path, std::string_view direction, std::string_view packet,
                       std::string_view body) {
  // Taken before the clock is read, so lines follow the order of their stamps unless the clock is
  // set back. The lock belongs to this object: threads writing to one file must share one
  // CPacketLog.
  std::lock_guard<std::mutex> lock(mu_);
  SYSTEMTIME now;
  GetLocalTime(&now);
  AppendLine(path, FormatPacketLogLine(now, direction, packet, body));
}

void CPacketLog::Note(const std::string& path, int op, std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  SYSTEMTIME now;
  GetLocalTime(&now);
  std::string line;
  Append(line, "\n[%02d:%02d:%02d %03d] !! [%03d:", now.wHour, now.wMinute, now.wSecond,
         now.wMilliseconds, op);
  line.append(vonaril::OpName(op));
  line.append("] ");
  plat::AppendLogText(line, text);
  AppendLine(path, line);
}

void CPacketLog::AppendLine(const std::string& path, const std::string& line) {
  const int fd = plat::OpenLogForAppend(path);
  if (fd < 0) return;
  std::string disk;
  disk.reserve(line.size() + 8);
  for (char c : line) {
    if (c == '\n') disk.push_back('\r');
    disk.push_back(c);
  }
  std::string_view left = disk;
  while (!left.empty()) {
    // write may take only part of the text, so the loop goes on with the rest. An interrupted call
    // is repeated; any other error drops what is left of the line.
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::string PacketLogFileName(const std::string& dir, const SYSTEMTIME& at) {
  char name[64];
  std::snprintf(name, sizeof name, "Vonaril_%04d%02d%02d_%02d%02d%02d.txt", at.wYear, at.wMonth,
                at.wDay, at.wHour, at.wMinute, at.wSecond);
  // Our platform separates folders with '/'.
  return plat::JoinPath(dir, name);
}

std::string DebugSettingsPath() { return plat::SettingsFile(kDebugSettingsFileName); }

DebugSettings ReadDebugSettings(const std::string& settingsPath, const SYSTEMTIME& at) {
  DebugSettings s;
  if (settingsPath.empty()) return s;
  const std::string enable = ReadKey("COMMON", "PKT_LOG_ENABLE", "N", kLogEnableSize, settingsPath);
  const std::string dir = ReadKey("COMMON", "PKT_LOG_DIR", "N", kLogDirSize, settingsPath);
  // The default "N" is one character long, so a missing PKT_LOG_DIR fails the length test without
  // a check of its own.
  if (enable == "WRITE_PKT_LOG" && dir.size() > 1) {
    s.bPacketLog = true;
    s.logFile = PacketLogFileName(dir, at);
  }
  s.bPacketDebug = PacketDebugOn(settingsPath);
  return s;
}

bool PacketDebugOn(const std::string& settingsPath) {
  if (settingsPath.empty()) return false;
  return ReadKey("COMMON", "PKT_DEBUG", "N", kDebugSize, settingsPath) == "847";
}

// Does not look at PKT_DEBUG: the caller asks PacketDebugOn first. record must be of the record
// type that belongs to op, since a void pointer carries no type to check.
void ApplyDebugOverrides(int op, void* record, const std::string& settingsPath) {
  if (!record || op == OP_HEARTBEAT || !IsSingleRecordOp(op) || settingsPath.empty()) return;
  const std::string section(vonaril::OpName(op));
  if (section.empty()) return;
  for (const FieldOverride& o : kOverrides) {
    if (o.op != 0 && o.op != op) continue;
    const std::string key(vonaril::TagName(o.tag));
    const std::string value =
        ReadKey(section.c_str(), key.c_str(), o.absent, kOverrideSize, settingsPath);
    // Only the default text counts as absent; an empty value still goes on to SetRecordField.
    if (value == o.absent) continue;
    SetRecordField(op, record, o.tag, value);
  }
}

}  // namespace vonaril
