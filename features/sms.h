// The SMS feature: sending now or at a reserved time, the sending limits and
// the free allowance, the segment count of a text, the three server boxes
// (sent, reserved, received) page by page with their deletions, the delivery
// and received-message notices, and the phone-owner authentication page.
//
// State. The send mode, the broadcast recipient list, the staged individual
// messages, the check cache, the segment table and the three deletion lists
// belong to the feature and are read and written only under its lock, on the
// host's thread (members) and on the dispatcher or the pause runner (chains).
//
// Chains. SMS_Send and SMS_Reserve make a batch (sms_batch.h) from a snapshot
// of what is staged and hand it to a chain that owns it until its last
// answer; chains are found by the sequence number of their outstanding
// request. A later send, clear or mode change makes a new batch and never
// touches a running one. Each chain runs: check, then (immediate sends) bulk
// check, then the delivery packets one at a time, each after the previous
// answer. A pause between two deliveries (2000 ms before a new segment of a
// broadcast text, 100 ms between two messages to the same number in
// individual mode) is not waited out on the dispatcher: the next packet is
// handed to the feature's runner (delayed_runner.h), which sends it when the
// pause is over. Stop ends the runner at once; pending packets are dropped.
//
// Events are built on the dispatcher while its message is handled (after the
// chain step, so that the counts are those after it) and raised by Raise for
// that same message, never under the feature's lock.
#pragma once

#include <memory>

#include "features/feature_api.h"

namespace vonaril {

std::unique_ptr<CFeature> MakeSmsFeature(FeatureServices& services);

// The phone-owner page for the using phone when the gateway named none: the
// service host's /pcphoneweb/index.jsp on port 43212 with RID 33, the login's
// entry and session IDs, the phone's position code and sid 0.
std::string PhoneOwnerPageUrl(const std::string& serviceHost, int entryId, int positionCode,
                              const std::string& sessionId);

}  // namespace vonaril
