// Raising a feature's event: one engine for every `_Event_*` callback entry.
//
// RaiseFeatureEvent looks the entry up in the compiled-in type library by its
// dispatch ID, checks the event's values against the entry's parameters
// (numbers for VT_I4, texts for VT_BSTR, in order after the password), turns
// the rows of a list entry into an array of the entry's automation records,
// and calls the entry through IDispatch with the callback password first. It
// owns every string and record it builds until the entry has returned.
// Returns false (and calls nothing) for an event that does not fit its entry.
// Any thread.
#pragma once

#include <optional>
#include <string>

#include "automation/zav_adi.h"
#include "features/feature_api.h"

namespace vonaril {

// The automation record of a list callback entry; nullopt for any other member.
std::optional<RecordId> ListEntryRecord(MemberId entry);

bool RaiseFeatureEvent(IDispatch* target, const std::string& password, const FeatureEvent& event,
                       std::string* why = nullptr);

}  // namespace vonaril
