// CVoiceMessage: voice messages, calls that the operator places to a list of
// recipients to play a text read out by text-to-speech (TTS), a message the
// user records on the phone, or a poll with up to five answers.
//
// Sending is a chain: the method checks its arguments and sends the limit
// check (OP_VOICEMSG_CHECK under the method's request id, 107000101 TTS,
// 107000102 record, 107000103 poll); a check answer with result 0 and check
// result 0 releases the message, sent by the dispatcher in packets of 30
// recipients under one sequence number (the continuation mark first: "1"
// while more packets follow). The gateway answers every packet; the send
// event is raised once, after the last answer, with that answer's result. A
// refused check raises the send event with nResult 329.
//
// Each send keeps its own snapshot (text, examples, reservation, recipients)
// under the sequence number of its check request, taken when the method
// succeeds: a later send, or a change of the recipient list while the chain
// runs, changes nothing of what an earlier chain sends, and a snapshot is
// sent at most once. The preview (VoiceMsg_Prelisten_SaveFile) keeps its save
// path the same way, under its request's number, until its answer has been
// downloaded and converted (on the dispatcher, inside the preview entry).
//
// Threads: Call, StagedCount and ClearStaging on the host's thread; Handle,
// Raise and SavePrelisten on the dispatcher. All state is under the
// feature's lock, which is held while a method's first request is handed to
// the engine, so that its answer cannot be handled before the snapshot is
// stored.
#pragma once

#include <memory>

#include "features/feature_api.h"

namespace vonaril {

std::unique_ptr<CFeature> MakeVoiceMessage(FeatureServices& services);

// The request ids of the chains.
inline constexpr int kRequestIdVoiceMsgLimit = 107000001;
inline constexpr int kRequestIdVoiceMsgTts = 107000101;
inline constexpr int kRequestIdVoiceMsgRecord = 107000102;
inline constexpr int kRequestIdVoiceMsgPoll = 107000103;

// nResult of a send event whose check was refused (OP_VOICEMSG_CHECK).
inline constexpr int kVoiceMsgCheckRefused = 329;

// The longest part of a poll text, and the poll text cut into at most three
// such parts without splitting a double-byte character of the process code
// page (empty parts are left out).
inline constexpr std::size_t kPollPartMax = 698;
std::vector<std::string> CutPollText(const std::string& text);

}  // namespace vonaril
