// The address of a page of the service host that a method opens for the user
// (PC authorisation, phone-owner check, voice-message results): the
// host's /pcphoneweb/index.jsp on port 43212 with the page's RID, the
// login's entry and session IDs and the using phone's position code, and for
// some pages a sid. Pure function; any thread.
#pragma once

#include <optional>
#include <string>

namespace vonaril {

inline std::string ServicePageUrl(const std::string& serviceHost, int rid, int entryId,
                                  int positionCode, const std::string& sessionId,
                                  std::optional<int> sid = std::nullopt) {
  std::string url = "http://" + serviceHost +
                    ":43212/pcphoneweb/index.jsp?RID=" + std::to_string(rid) +
                    "&entry_id=" + std::to_string(entryId) +
                    "&phone_id=" + std::to_string(positionCode) + "&session=" + sessionId;
  if (sid) url += "&sid=" + std::to_string(*sid);
  return url;
}

}  // namespace vonaril
