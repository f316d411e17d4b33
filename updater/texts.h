// The updater's own texts, byte for byte, in UTF-8; Ansi() gives the bytes
// of the ANSI code page that the log, the lists and the callbacks carry.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/codepage.h"

namespace tidewell::text {

// Steps of one file; each follows the file name.
inline constexpr std::string_view kDownloading = " 를 다운로드 중 입니다.";
inline constexpr std::string_view kDownloadFailed = " 다운로드에 실패 하였습니다.";
inline constexpr std::string_view kUnpacking = " 를 압축해제 중 입니다.";
inline constexpr std::string_view kUnpackFailed = " 압축해제에 실패 하였습니다.";
inline constexpr std::string_view kValidating = " 를 유효성 검사 중 입니다.";
inline constexpr std::string_view kNotValid = " 는 유효한 파일이 아닙니다.";
inline constexpr std::string_view kApplying = " 를 적용 중 입니다.";
inline constexpr std::string_view kApplyFailed = " 적용에 실패 하였습니다.";
inline constexpr std::string_view kAttemptFailed = " 업데이트에 실패하였습니다.";
// "압축되지 않은" + N + " 를 시도합니다."
inline constexpr std::string_view kTryPlainBefore = "압축되지 않은";
inline constexpr std::string_view kTryPlainAfter = " 를 시도합니다.";

// The window and its questions.
inline constexpr std::string_view kAppTitle = "Norumi 자동업데이트";
inline constexpr std::string_view kCaption = "Norumi 자동업데이트 v.2.1.0";
inline constexpr std::string_view kPreparing = "프로그램 준비중..";
inline constexpr std::string_view kHostRunning = " Norumi이 실행중입니다. 재실행 하시겠습니까?";
inline constexpr std::string_view kHostRunningCaption = "Norumi";
inline constexpr std::string_view kPartialFailure =
    "하나 이상의 파일의 업데이트에 실패하였습니다\r\n기존의 버전으로 실행하시겠습니까?";
inline constexpr std::string_view kPartialFailureCaption = "확인";
inline constexpr std::string_view kCompleted = "업데이트 완료";
// Buttons of the message boxes.
inline constexpr std::string_view kButtonOk = "확인";
inline constexpr std::string_view kButtonCancel = "취소";
inline constexpr std::string_view kButtonYes = "예";
inline constexpr std::string_view kButtonNo = "아니요";

inline std::string Ansi(std::string_view utf8) { return plat::Utf8ToAnsi(utf8); }

}  // namespace tidewell::text
