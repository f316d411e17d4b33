// The event notice text of one document received from the CAP server.
//
// A document with a <personality> element is a call event and becomes the
// line "[uid]\tC\tremote\tstate\tpersonality\tcallId" (tab-separated; a value
// whose markers are missing is empty; a remote number of "*98" is replaced by
// the content of the second remoteNumber element when there is one). Any
// other document is forwarded whole as "[uid]document". Only the first call
// of a document is looked at. The text is bounded to kForwardedNoticeBytes.
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "capclient/document_splitter.h"

namespace drovel {

// The bracketed user id (at most 40 bytes) and a whole document fit.
inline constexpr std::size_t kForwardedNoticeBytes = kMaxReceivedDocument + 64;

std::string ReceivedNoticeText(std::string_view userId, std::string_view document);

}  // namespace drovel
