// CAP documents as this library sends them.
//
// Every document is the XML declaration, CR LF, the opening root tag, CR LF,
// the command's lines, CR LF, the closing root tag, CR LF; there is no other
// framing on the wire, so a reader cuts the stream at kCapDocumentEnd.
// Commands are one table of line templates; every value is XML-escaped
// before it is put in. A document may be at most kMaxDocumentBytes long:
// BuildDocument gives nullopt for one that would be longer (values from the
// host are not cut, so nothing is ever sent that differs from what was asked).
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace drovel {

inline constexpr std::string_view kCapDocumentEnd = "</CapDocument>";
inline constexpr std::size_t kMaxDocumentBytes = 999;

enum class CapCommand {
  kRegisterAuthentication,  // user id, application id
  kRegisterRequest,         // user id, securePassword, application id
  kAcknowledgement,         // user uid, registered id, application id
  kServerStatusRequest,     // user uid
  kDial,                    // user uid, number
  kReDial,                  // user uid
  kHold,                    // user uid, call id
  kAnswer,                  // user uid, call id
  kRelease,                 // user uid, call id
};

// The whole document; nullopt when the number of values does not match the
// command's template or the result would exceed kMaxDocumentBytes.
std::optional<std::string> BuildDocument(CapCommand command,
                                         std::initializer_list<std::string_view> values);

}  // namespace drovel
