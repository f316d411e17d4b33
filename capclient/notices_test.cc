/*
 * Checks the notices from both ends: the text that FormatNotice builds, and what a host reads from
 * its window after PostNotice. Expected Korean texts are written as UTF-8 and converted by Cp949,
 * since the library's own are code page 949 bytes. The posting test queues its cases on a window
 * first and then takes the messages off in the same order.
 */
#include "capclient/notices.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/codepage.h"

namespace drovel {
namespace {

// The code page is set on each call, so no test relies on another having set it.
std::string Cp949(const char* utf8) {
  plat::SetAnsiCodePage(949);
  return plat::Utf8ToAnsi(utf8);
}

TEST(NoticesTest, CatalogueTextsAreTheSystemsOwnInCodePage949) {
  EXPECT_EQ(FormatNotice(NoticeText::kLoginBusy, {"bob", ValueText(NoticeValue::kBusy)}),
            Cp949("[bob]로그인 실패 (오류원인=작업 수행중)"));
  EXPECT_EQ(
      FormatNotice(NoticeText::kLoginFailed, {"bob", ValueText(NoticeValue::kDuplicateLogin)}),
      Cp949("[bob]로그인실패! (오류원인=중복로그인-다시 로그인을 시도합니다.)\n"));
  EXPECT_EQ(FormatNotice(NoticeText::kConnectFirst, {"bob"}),
            Cp949("[bob]먼저 Connect를 하셔야 합니다!"));
  EXPECT_EQ(FormatNotice(NoticeText::kCallEvent, {"bob", "010", "Active", "Originator", "c1"}),
            "[bob]\tC\t010\tActive\tOriginator\tc1");
  EXPECT_EQ(FormatNotice(NoticeText::kSendError, {"bob", "10054"}),
            "[bob]Message Send Error! WASErrorCode=[10054]");
  EXPECT_EQ(FormatNotice(NoticeText::kServerClosed, {}), "recvAsync FD_CLOSE sendAsyncMessage");
  EXPECT_EQ(KindOf(NoticeText::kUserText), NoticeKind::kEvent);
  EXPECT_EQ(KindOf(NoticeText::kServerClosed), NoticeKind::kError);
}

TEST(NoticesTest, AnOverlongCauseIsCutAtACharacterBoundary) {
  // 600 Hangul characters of two bytes each: the cause alone is 1200 bytes.
  std::string cause;
  for (int i = 0; i < 600; ++i) cause += "\xB0\xA1";
  const std::string text = FormatNotice(NoticeText::kRegisterError, {"bob", cause});
  // The limit includes the NUL, so 999 bytes are the most, and a cut of a two-byte character may
  // leave one byte unused. Here 30 bytes stand before the cause and one after it, which leaves 968
  // bytes, or 484 whole characters.
  EXPECT_LE(text.size(), kNoticeBytes - 1);
  EXPECT_GE(text.size(), kNoticeBytes - 2);
  const std::string head = Cp949("[bob]등록요청 오류! (오류원인=");
  ASSERT_EQ(text.substr(0, head.size()), head);
  ASSERT_EQ(text.back(), ')');  // the text after the cause stays
  const std::string rest = text.substr(head.size(), text.size() - head.size() - 1);
  EXPECT_EQ(rest.size() % 2, 0u);  // whole characters only
  EXPECT_TRUE(rest == cause.substr(0, rest.size()));
}

// wParam counts what the host can read through lParam: a server value with a
// NUL byte ends the text there.
TEST(NoticesTest, PostedNoticesCarryTheirKindAndTheLengthTheHostCanRead) {
  struct Case {
    NoticeKind kind;
    std::string text;
    UINT msg;
    // What reading lParam as a C string gives. The length below counts its characters, not bytes:
    // "[a]" with three Hangul characters is 9 bytes but counts 6.
    std::string read;
    WPARAM length;
  };
  // The explicit sizes make std::string keep the NUL and the bytes after it; without them the
  // constructor would stop at the NUL and the cutting would go untested.
  const Case cases[] = {
      {NoticeKind::kEvent, "[a]first", 101, "[a]first", 8},
      {NoticeKind::kError, Cp949("[a]두번째"), 102, Cp949("[a]두번째"),
       6},  // a Hangul character counts once
      {NoticeKind::kEvent, std::string("[a]ab\0cd", 8), 101, "[a]ab", 5},
      {NoticeKind::kEvent, std::string("[a]\0\0", 5), 101, "[a]", 3},
      {NoticeKind::kEvent, Cp949("[a]가") + std::string("\0나", 3), 101, Cp949("[a]가"), 4},
  };
  HWND w = plat::ui::CreateMessageWindow();
  NoticeTarget target{w, 101, 102};
  for (const Case& c : cases) ASSERT_TRUE(PostNotice(target, c.kind, c.text));
  for (const Case& c : cases) {
    plat::ui::MSG m{};
    ASSERT_EQ(plat::ui::GetMessageA(&m, w, 0, 0), 1);
    EXPECT_EQ(m.message, c.msg);
    EXPECT_EQ(m.wParam, c.length) << c.read;
    // The text has to be compared before the next GetMessageA, which ends its lifetime.
    EXPECT_EQ(reinterpret_cast<const char*>(m.lParam), c.read);
  }
  ASSERT_TRUE(PostEmptyNotice(target));
  plat::ui::MSG m{};
  ASSERT_EQ(plat::ui::GetMessageA(&m, w, 0, 0), 1);
  EXPECT_EQ(m.message, 102u);
  EXPECT_EQ(m.wParam, 0u);
  EXPECT_EQ(m.lParam, 0);
  plat::ui::DestroyWindow(w);
}

}  // namespace
}  // namespace drovel
