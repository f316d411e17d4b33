/*
 * Turns a notice id and its values into code page 949 text and posts it to the host's window.
 * FormatNotice looks the id up in a constant table, fills the placeholders itself and keeps the
 * result within a byte limit; PostNotice then picks the message number by kind and sends the text
 * with its character count. The tables are the only shared data and never change, so formatting
 * needs no lock.
 */
#include "capclient/notices.h"

#include <vector>

#include "capclient/cap_text.h"
#include "platform/base/codepage.h"

namespace drovel {

namespace {

struct Entry {
  NoticeText id;
  NoticeKind kind;
  // A hex escape swallows every hex digit after it, so a literal must be split before a following
  // 0-9 or a-f.
  const char* text;  // code page 949
};

constexpr NoticeKind E = NoticeKind::kEvent;
constexpr NoticeKind X = NoticeKind::kError;

// Found by id, so order is free except for the first entry, which Find falls back to. %d takes
// text just as %s does: callers convert numbers first.
constexpr Entry kCatalogue[] = {
    {NoticeText::kUserText, E, "[%s]%s"},
    {NoticeText::kCallEvent, E, "[%s]\tC\t%s\t%s\t%s\t%s"},
    {NoticeText::kReceived, E, "[%s]%s"},
    // [%s]로그인 실패 (오류원인=%s)
    {NoticeText::kLoginBusy, X,
     "[%s]\xB7\xCE\xB1\xD7\xC0\xCE \xBD\xC7\xC6\xD0 (\xBF\xC0\xB7\xF9\xBF\xF8\xC0\xCE=%s)"},
    // [%s]연결실패! (오류원인=%s)
    {NoticeText::kConnectFailed, X,
     "[%s]\xBF\xAC\xB0\xE1\xBD\xC7\xC6\xD0! (\xBF\xC0\xB7\xF9\xBF\xF8\xC0\xCE=%s)"},
    // [%s]로그인실패! (오류원인=%s)
    {NoticeText::kLoginFailed, X,
     "[%s]\xB7\xCE\xB1\xD7\xC0\xCE\xBD\xC7\xC6\xD0! (\xBF\xC0\xB7\xF9\xBF\xF8\xC0\xCE=%s)\n"},
    // [%s]Authentication 등록 오류! (오류원인=%s)
    {NoticeText::kAuthError, X,
     "[%s]Authentication \xB5\xEE\xB7\xCF \xBF\xC0\xB7\xF9! (\xBF\xC0\xB7\xF9\xBF\xF8\xC0\xCE=%s)"},
    // [%s]등록요청 오류! (오류원인=%s)
    {NoticeText::kRegisterError, X,
     "[%s]\xB5\xEE\xB7\xCF\xBF\xE4\xC3\xBB \xBF\xC0\xB7\xF9! "
     "(\xBF\xC0\xB7\xF9\xBF\xF8\xC0\xCE=%s)"},
    // [%s]먼저 Connect를 하셔야 합니다!
    {NoticeText::kConnectFirst, X,
     "[%s]\xB8\xD5\xC0\xFA Connect\xB8\xA6 \xC7\xCF\xBC\xC5\xBE\xDF \xC7\xD5\xB4\xCF\xB4\xD9!"},
    // [%s]먼저 Connect를 하셔야 합니다!
    {NoticeText::kConnectFirstLine, X,
     "[%s]\xB8\xD5\xC0\xFA Connect\xB8\xA6 \xC7\xCF\xBC\xC5\xBE\xDF \xC7\xD5\xB4\xCF\xB4\xD9!\n"},
    // [%s]먼저 Login을 하셔야 합니다!
    {NoticeText::kLoginFirst, X,
     "[%s]\xB8\xD5\xC0\xFA Login\xC0\xBB \xC7\xCF\xBC\xC5\xBE\xDF \xC7\xD5\xB4\xCF\xB4\xD9!"},
    // [%s]먼저 Login을 하셔야 합니다!(%s)
    {NoticeText::kLoginFirstUid, X,
     "[%s]\xB8\xD5\xC0\xFA Login\xC0\xBB \xC7\xCF\xBC\xC5\xBE\xDF \xC7\xD5\xB4\xCF\xB4\xD9!(%s)"},
    {NoticeText::kWinsockStartup, X, "[%s]Winsock Startup Error! ErrorCode=[%d]"},
    {NoticeText::kOpenSocket, X, "[%s]Opening Socket Error! WASErrorCode=[%d]"},
    {NoticeText::kConnectError, X, "[%s]Connect Error! WSAErrorCode=[%d]"},
    {NoticeText::kSetsockopt, X, "[%s]setsockopt Error! WASErrorCode=[%d]"},
    {NoticeText::kSendError, X, "[%s]Message Send Error! WASErrorCode=[%d]"},
    {NoticeText::kReceiveError, X, "[%s]Message Receive Error! WASErrorCode=[%d]"},
    {NoticeText::kTimedOut, X, "[%s]WSAGetLastError WSAETIMEDOUT"},
    {NoticeText::kSocketError, X, "[%s]SOCKET_ERROR"},
    {NoticeText::kClosedByServer, X, "[%s]Connection Closed By Server!"},
    {NoticeText::kFionbio, X, "[%s]ioctlsocket FIONBIO Error! WSAErrorCode=[%d]"},
    {NoticeText::kCreateEvent, X, "[%s]CreateEvent Error! WSAErrorCode=[%d]"},
    {NoticeText::kEventSelect, X, "[%s]WSAEventSelect Error! WSAErrorCode=[%d]"},
    {NoticeText::kWaitFailed, X, "[%s]WaitForMultipleObjects WAIT_FAILED! WSAErrorCode=[%d]"},
    {NoticeText::kWouldBlock, X, "[%s]recvAsync FD_READ WSAEWOULDBLOCK"},
    {NoticeText::kDisconnecting, X, "recvAsync is disconnecting"},
    {NoticeText::kServerClosed, X, "recvAsync FD_CLOSE sendAsyncMessage"},
};

// Indexed by the number of the NoticeValue, so the order here must follow that enum.
constexpr const char* kValues[] = {
    "Login OK!",
    "Logout OK!",
    // 작업 수행중
    "\xC0\xDB\xBE\xF7 \xBC\xF6\xC7\xE0\xC1\xDF",
    "INVALID_SOCKET",
    // 승인 Protocol 전송시 에러가 발생했습니다
    "\xBD\xC2\xC0\xCE Protocol \xC0\xFC\xBC\xDB\xBD\xC3 \xBF\xA1\xB7\xAF\xB0\xA1 "
    "\xB9\xDF\xBB\xFD\xC7\xDF\xBD\xC0\xB4\xCF\xB4\xD9",
    // 인증등록
    "\xC0\xCE\xC1\xF5\xB5\xEE\xB7\xCF",
    // 등록요청-아이디나 패스워드를 확인하세요.
    "\xB5\xEE\xB7\xCF\xBF\xE4\xC3\xBB-\xBE\xC6\xC0\xCC\xB5\xF0\xB3\xAA "
    "\xC6\xD0\xBD\xBA\xBF\xF6\xB5\xE5\xB8\xA6 \xC8\xAE\xC0\xCE\xC7\xCF\xBC\xBC\xBF\xE4.",
    // 중복로그인-다시 로그인을 시도합니다.
    "\xC1\xDF\xBA\xB9\xB7\xCE\xB1\xD7\xC0\xCE-\xB4\xD9\xBD\xC3 \xB7\xCE\xB1\xD7\xC0\xCE\xC0\xBB "
    "\xBD\xC3\xB5\xB5\xC7\xD5\xB4\xCF\xB4\xD9.",
    // 등록요청-응답없음
    "\xB5\xEE\xB7\xCF\xBF\xE4\xC3\xBB-\xC0\xC0\xB4\xE4\xBE\xF8\xC0\xBD",
};

const Entry& Find(NoticeText id) {
  for (const Entry& e : kCatalogue)
    if (e.id == id) return e;
  // An id without an entry formats as "[%s]%s" and counts as an event.
  return kCatalogue[0];
}

std::string_view Format(NoticeText id) { return Find(id).text; }

}  // namespace

NoticeKind KindOf(NoticeText id) { return Find(id).kind; }

std::string_view ValueText(NoticeValue v) { return kValues[static_cast<std::size_t>(v)]; }

// The limit counts a terminating NUL, so limit 20 leaves 19 bytes of text. Only the last value is
// shortened at first, which keeps the fixed text after it, such as a closing bracket. With
// "[%s]%s" and "alice", 7 bytes are taken and the last value gets 12.
std::string FormatNotice(NoticeText id, std::initializer_list<std::string_view> values,
                         std::size_t limit) {
  const std::string_view format = Format(id);
  const std::size_t maxBytes = limit > 0 ? limit - 1 : 0;
  // The fixed parts and the placeholders between them.
  std::vector<std::string_view> parts;
  std::string_view rest = format;
  for (;;) {
    std::size_t p = rest.find('%');
    // A % not followed by s or d is ordinary text and stays in its part.
    while (p != std::string_view::npos && p + 1 < rest.size() && rest[p + 1] != 's' &&
           rest[p + 1] != 'd')
      p = rest.find('%', p + 1);
    if (p == std::string_view::npos || p + 1 >= rest.size()) break;
    parts.push_back(rest.substr(0, p));
    // What remains after the last placeholder is the tail; without placeholders it is the whole
    // format.
    rest.remove_prefix(p + 2);
  }
  std::vector<std::string_view> args(values);
  // One value per placeholder: missing ones become empty, surplus ones are dropped.
  args.resize(parts.size());
  std::size_t fixed = rest.size();
  for (std::string_view p : parts) fixed += p.size();
  // Written as i + 1 because size() - 1 would wrap when there are no values.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) fixed += args[i].size();
  if (!args.empty()) {
    std::string_view& last = args.back();
    last = CutAtCharBoundary(last, fixed < maxBytes ? maxBytes - fixed : 0);
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out.append(parts[i]).append(args[i]);
  out.append(rest);
  // Reached when the fixed text and earlier values alone exceed the limit, or when nothing could
  // be shortened.
  if (out.size() > maxBytes) out.resize(CutAtCharBoundary(out, maxBytes).size());
  return out;
}

bool PostNotice(const NoticeTarget& target, NoticeKind kind, std::string text) {
  // Must come before the count, or the length would include characters behind the NUL. "[alice]"
  // plus one Hangul character is 9 bytes but counts 8.
  if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  const WPARAM length = plat::AnsiCharCount(text);
  const UINT msg = kind == NoticeKind::kEvent ? target.eventMsg : target.errorMsg;
  return plat::ui::PostTextMessage(target.hwnd, msg, length, text);
}

// Goes out under the error number with both parameters zero, so no text is attached.
bool PostEmptyNotice(const NoticeTarget& target) {
  return plat::ui::PostMessageA(target.hwnd, target.errorMsg, 0, 0);
}

}  // namespace drovel
