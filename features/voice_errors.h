// The details of the voice-file download and conversion. Constants only; the
// result codes of the voice box and the voice messages are in
// protocol/result_codes.h.
#pragma once

#include "protocol/result_codes.h"
namespace vonaril {

// FileDownload: -1 with one of these details.
inline constexpr int kDownloadFailed = -1;
inline constexpr int kDownloadNoSession = -101;    // the transfer could not be set up
inline constexpr int kDownloadBadAddress = -102;   // not an http/https address, also with http://
inline constexpr int kDownloadNotSent = -103;      // no connection, or the request did not go out
inline constexpr int kDownloadBrokeOff = -104;     // the body ended early, broke off or stalled
inline constexpr int kDownloadNoStatus = -105;     // no status line came back
inline constexpr int kDownloadBadStatus = -106;    // a status outside 200..299
inline constexpr int kDownloadWriteFailed = -107;  // the target could not be created or written

// ConvertToWav: -100 with one of these details.
inline constexpr int kConvertFailed = -100;
inline constexpr int kConvertNoSource = -11;     // the source cannot be opened or read
inline constexpr int kConvertWriteFailed = -12;  // the WAV file cannot be created or written
inline constexpr int kConvertBadFormat = -13;  // unknown codec, or a sample size other than 1 or 2

}  // namespace vonaril
