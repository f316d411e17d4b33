// Dispatch IDs of the voice-box and voice-message members and of their
// `_Event_*` callback entries (as automation/zav_adi_members.def numbers
// them; the end-to-end tests call every one of them by name).
#pragma once

#include "features/feature_api.h"

namespace vonaril::voice_ids {

// Voice box.
inline constexpr MemberId kVBoxList = 0x192;
inline constexpr MemberId kVBoxDelete = 0x193;
inline constexpr MemberId kVBoxSaveFile = 0x194;
inline constexpr MemberId kVBoxDeleteAdd = 0x196;
inline constexpr MemberId kEntryVBoxList = 0x1ba;
inline constexpr MemberId kEntryVBoxDelete = 0x1bb;

// Voice messages.
inline constexpr MemberId kLimitSendCntGetInfo = 0x259;
inline constexpr MemberId kPrelistenSaveFile = 0x25a;
inline constexpr MemberId kSendTts = 0x25b;
inline constexpr MemberId kSendRecord = 0x25c;
inline constexpr MemberId kSendPoll = 0x25d;
inline constexpr MemberId kList = 0x25e;
inline constexpr MemberId kDelete = 0x25f;
inline constexpr MemberId kOpenUrlResult = 0x260;
inline constexpr MemberId kCalleePhoneAdd = 0x262;
inline constexpr MemberId kDeleteAdd = 0x264;
inline constexpr MemberId kEntryLimitSendCnt = 0x281;
inline constexpr MemberId kEntryPrelisten = 0x282;
inline constexpr MemberId kEntrySendTts = 0x283;
inline constexpr MemberId kEntrySendRecord = 0x284;
inline constexpr MemberId kEntrySendPoll = 0x285;
inline constexpr MemberId kEntryList = 0x286;
inline constexpr MemberId kEntryDelete = 0x287;
inline constexpr MemberId kEntryCompleteNoti = 0x288;

}  // namespace vonaril::voice_ids
