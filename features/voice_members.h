// Dispatch IDs of the voice-box and voice-message members and of their
// `_Event_*` callback entries, by the short names the voice features use;
// every value comes from the interface table (member_ids.h).
#pragma once

#include "features/member_ids.h"

namespace vonaril::voice_ids {

// Voice box.
inline constexpr MemberId kVBoxList = member_ids::VBox_List;
inline constexpr MemberId kVBoxDelete = member_ids::VBox_Delete;
inline constexpr MemberId kVBoxSaveFile = member_ids::VBox_SaveFile;
// Has no entry constant in this group, unlike the list and delete methods above.
inline constexpr MemberId kVBoxDeleteAdd = member_ids::VBox_Delete_Add;
inline constexpr MemberId kEntryVBoxList = member_ids::_Event_VBox_List;
// Entry constants name the event raised to the host; the others name the method it calls. Mixing
// them up compiles, since both are MemberId.
inline constexpr MemberId kEntryVBoxDelete = member_ids::_Event_VBox_Delete;

// Voice messages.
inline constexpr MemberId kLimitSendCntGetInfo = member_ids::VoiceMsg_LimitSendCnt_GetInfo;
inline constexpr MemberId kPrelistenSaveFile = member_ids::VoiceMsg_Prelisten_SaveFile;
// The three sends are looked up in a table of send kinds, not in the member table of the other
// methods.
inline constexpr MemberId kSendTts = member_ids::VoiceMsg_Send_TTS;
inline constexpr MemberId kSendRecord = member_ids::VoiceMsg_Send_Record;
inline constexpr MemberId kSendPoll = member_ids::VoiceMsg_Send_Poll;
inline constexpr MemberId kList = member_ids::VoiceMsg_List;
inline constexpr MemberId kDelete = member_ids::VoiceMsg_Delete;
inline constexpr MemberId kOpenUrlResult = member_ids::VoiceMsg_OpenURL_Result;
// Only stages a number for the next send, so it has no entry.
inline constexpr MemberId kCalleePhoneAdd = member_ids::VoiceMsg_Send_CalleePhone_Add;
inline constexpr MemberId kDeleteAdd = member_ids::VoiceMsg_Delete_Add;
// Answers to the limit query and to a send's check share one operation; the request id decides
// which entry is raised.
inline constexpr MemberId kEntryLimitSendCnt = member_ids::_Event_VoiceMsg_LimitSendCnt_GetInfo;
inline constexpr MemberId kEntryPrelisten = member_ids::_Event_VoiceMsg_Prelisten_SaveFile;
inline constexpr MemberId kEntrySendTts = member_ids::_Event_VoiceMsg_Send_TTS;
inline constexpr MemberId kEntrySendRecord = member_ids::_Event_VoiceMsg_Send_Record;
inline constexpr MemberId kEntrySendPoll = member_ids::_Event_VoiceMsg_Send_Poll;
inline constexpr MemberId kEntryList = member_ids::_Event_VoiceMsg_List;
inline constexpr MemberId kEntryDelete = member_ids::_Event_VoiceMsg_Delete;
// Raised for a push, so no method here matches it.
inline constexpr MemberId kEntryCompleteNoti = member_ids::_Event_VoiceMsg_Complete_Noti;

}  // namespace vonaril::voice_ids
