/*
 * Builds the notice text of a document by looking for fixed marker strings, without parsing the
 * XML. The personality element decides between forwarding the document whole and picking out the
 * fields of a call event line.
 */
#include "capclient/received_notice.h"

#include "capclient/cap_text.h"
#include "capclient/notices.h"

namespace drovel {

std::string ReceivedNoticeText(std::string_view userId, std::string_view document) {
  auto value = [&](std::string_view start, std::string_view end) {
    return ExtractBetween(document, start, end).value_or(std::string_view{});
  };
  const auto personality = ExtractBetween(document, "<personality>", "</personality>");
  if (!personality)
    return FormatNotice(NoticeText::kReceived, {userId, document}, kForwardedNoticeBytes);

  std::string_view remote = value("<remoteNumber>", "</remoteNumber>");
  if (remote == "*98") {
    constexpr std::string_view kEnd = "</remoteNumber>";
    // find cannot return npos here: remote is "*98" only if an end marker was found behind it. The
    // second search starts after that marker.
    const std::size_t firstEnd = document.find(kEnd);
    if (auto second =
            ExtractBetween(document.substr(firstEnd + kEnd.size()), "<remoteNumber>", kEnd))
      remote = *second;
  }
  const std::string_view callId = value("<call callId=\"", "\" extTrackingId=");
  const std::string_view state = value("<state>", "</state>");
  return FormatNotice(NoticeText::kCallEvent, {userId, remote, state, *personality, callId},
                      kForwardedNoticeBytes);
}

}  // namespace drovel
