// CVoiceBox: the voice box of the using phone, the messages the operator keeps
// for the user. VBox_List asks for the messages from a time on
// (EventVBoxList, rows through GetData_VBoxList); VBox_SaveFile downloads one
// of them and converts it into a WAV file at the host's path before it
// returns (no event); VBox_Delete_Add stages call times that VBox_Delete
// deletes with one packet each (EventVBoxDelete once all are answered).
//
// The voice base address starts as the service's voice-message linker
// (http://<ServiceHost>:43212/pcphone/VoiceMessageLinker) and takes the voice
// address of the first row of every list answer that has one; an empty
// address leaves it as it was. VBox_SaveFile asks it for
// "?pid=<position>&voicemessagetype=2&time=<call time>".
//
// Threads: Call, StagedCount and ClearStaging on the host's thread (Call may
// block it for a whole download); Handle and Raise on the dispatcher. The
// staging list and the base address are under the feature's lock.
#pragma once

#include <memory>

#include "features/feature_api.h"
#include "features/voice_file.h"

namespace vonaril {

std::unique_ptr<CFeature> MakeVoiceBox(FeatureServices& services);

// The voice base address before any list answer.
std::string InitialVoiceBaseUrl(const std::string& serviceHost);

}  // namespace vonaril
