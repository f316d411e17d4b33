// Default answers of the requests that the gateway stand-in gives no behaviour
// of its own (the feature requests), made from the response record of the
// operation so that every answer tag the client reads is there.
//
// For each header field of the operation's record, in record order:
// TAG_RESULT "0"; TAG_DATA_NUM the number of rows; a tag that the request
// carries is echoed (position, the deleted id, the blocked number, ...);
// otherwise a per-tag default (generous SMS and voice-message limits, ten
// free messages, the server's local time, ids of 1), else "0" for numbers,
// "N" for flags, and nothing for texts. Rows follow the header as given.
//
// Plain functions of their arguments (the clock aside); any thread.
#pragma once

#include <vector>

#include "sim/gateway/wire.h"

namespace sim {

// True when op has a response record, so that a default answer exists.
bool HasDefaultAnswer(int op);

WireTags DefaultAnswer(int op, const WireTags& request, const std::vector<WireTags>& rows = {});

}  // namespace sim
