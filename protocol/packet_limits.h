// Sizes and limits of gateway packets, shared by the writer, the parser and
// their callers.
//
// A packet is a 10-digit header ("%03d%03d%04d": operation, sequence number,
// body length) followed by the body, a run of tags. Plain constants; no state.
#pragma once

#include "protocol/result_codes.h"
namespace vonaril {

// Header characters in front of every body.
inline constexpr int kHeaderLen = 10;

// The writer's buffer: a packet of at most 9999 bytes plus the zero byte that
// always follows it.
inline constexpr int kPacketBufferSize = 10000;

// Largest body that the writer builds.
inline constexpr int kMaxSendBody = 9989;

// Largest body that one received packet may declare.
inline constexpr int kMaxRecvBody = 9990;

// Largest tag value: the most that the 3-digit length field can carry.
inline constexpr int kMaxValueLen = 999;

// Bytes of a tag in front of its value: 3 code digits, 3 length digits.
inline constexpr int kTagHeadLen = 6;

// Largest message body that continuation packets may join into: 1 MiB, about a
// hundred full packets, far above any list the gateway sends. A stream that
// goes past it is treated as broken.
inline constexpr int kMaxJoinedBody = 1 << 20;

// The writer's refusal of a tag that does not fit: kErrPacketFull
// (protocol/result_codes.h).

}  // namespace vonaril
