// The catalogue of notices that the library posts to a host window.
//
// Each notice is a window message: the host's event or error message number,
// wParam the length of the text in characters (a double-byte character counts
// once), lParam the address of the NUL-terminated ANSI text. A text that holds
// a NUL byte (from a server value) is posted up to that byte: what the host
// can read is what wParam counts. The texts are one
// table (NoticeText); FormatNotice fills in the values.
//
// Bounds: a text built by a session step is at most kNoticeBytes bytes with its
// NUL, a text built from a received document at most kForwardedNoticeBytes.
// When the values would not fit, the last value (the server's failure cause,
// or the received document) is cut at a character boundary of the code page;
// every other value is bounded before it gets here (user ids by Login).
// The library's own texts are code page 949 bytes whatever the process code
// page; they are kept as bytes so that no conversion state is ever created on
// the library's threads.
//
// Lifetime of a text: each message carries its own copy, kept by the window
// table (plat::ui::PostTextMessage) until the host has taken the message and
// asked for the next one, or the window is destroyed; it does not depend on
// the library staying loaded, nor on how far behind the host is. A notice
// that finds the host's queue full is dropped and counted by the window
// (plat::ui::DroppedMessageCount).
//
// FormatNotice is pure; PostNotice may be used from any thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/ui/window.h"

namespace drovel {

inline constexpr std::size_t kNoticeBytes = 1000;

enum class NoticeKind { kEvent, kError };

enum class NoticeText {
  kUserText,          // "[%s]%s": Login OK!, Logout OK!
  kCallEvent,         // "[%s]\tC\t%s\t%s\t%s\t%s"
  kReceived,          // "[%s]%s" with a received document
  kLoginBusy,         // "[%s]로그인 실패 (오류원인=%s)"
  kConnectFailed,     // "[%s]연결실패! (오류원인=%s)"
  kLoginFailed,       // "[%s]로그인실패! (오류원인=%s)\n"
  kAuthError,         // "[%s]Authentication 등록 오류! (오류원인=%s)"
  kRegisterError,     // "[%s]등록요청 오류! (오류원인=%s)"
  kConnectFirst,      // "[%s]먼저 Connect를 하셔야 합니다!"
  kConnectFirstLine,  // the same with "\n"
  kLoginFirst,        // "[%s]먼저 Login을 하셔야 합니다!"
  kLoginFirstUid,     // "[%s]먼저 Login을 하셔야 합니다!(%s)"
  kWinsockStartup,
  kOpenSocket,
  kConnectError,
  kSetsockopt,
  kSendError,
  kReceiveError,
  kTimedOut,
  kSocketError,
  kClosedByServer,
  kFionbio,
  kCreateEvent,
  kEventSelect,
  kWaitFailed,
  kWouldBlock,
  kDisconnecting,  // "recvAsync is disconnecting"
  kServerClosed,   // "recvAsync FD_CLOSE sendAsyncMessage"
};

// Reasons and fixed values that go into the texts above.
enum class NoticeValue {
  kLoginOk,             // "Login OK!"
  kLogoutOk,            // "Logout OK!"
  kBusy,                // "작업 수행중"
  kInvalidSocket,       // "INVALID_SOCKET"
  kAckFailed,           // "승인 Protocol 전송시 에러가 발생했습니다"
  kAuthRegistration,    // "인증등록"
  kCheckIdPassword,     // "등록요청-아이디나 패스워드를 확인하세요."
  kDuplicateLogin,      // "중복로그인-다시 로그인을 시도합니다."
  kNoRegisterResponse,  // "등록요청-응답없음"
};

NoticeKind KindOf(NoticeText id);
// The value (Korean ones in code page 949).
std::string_view ValueText(NoticeValue v);

// The text of a notice with its values in order (numbers as decimal text),
// bounded to limit - 1 bytes as described above.
std::string FormatNotice(NoticeText id, std::initializer_list<std::string_view> values,
                         std::size_t limit = kNoticeBytes);

// Where one session's notices go.
struct NoticeTarget {
  HWND hwnd = nullptr;
  UINT eventMsg = 0;
  UINT errorMsg = 0;
};

// Posts the text (up to a NUL it may hold) with the message number of its
// kind. False when the post failed (no such window, full queue).
bool PostNotice(const NoticeTarget& target, NoticeKind kind, std::string text);
// The disconnect notice without text: wParam 0, lParam 0, the error number.
bool PostEmptyNotice(const NoticeTarget& target);

}  // namespace drovel
