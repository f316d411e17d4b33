// Building one gateway packet from command-line words, for the packet tool.
// Plain functions over a local CPacketWriter; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavpkt {

// An operation (0..999) or tag (0..999) given as a decimal number or as its
// name ("OP_LOGIN", "TAG_USER_ID"; upper or lower case). Empty when neither.
std::optional<int> LookupOp(std::string_view word);
std::optional<int> LookupTag(std::string_view word);

struct BuildResult {
  std::string packet;  // header and body, when error is empty
  std::string error;
};

// op and seq as words, then one word per tag: "TAG=VALUE" (VALUE as UTF-8,
// carried as bytes of the ANSI code page; empty allowed) or "TAG" alone for a
// tag without value (length 000).
BuildResult BuildPacket(std::string_view op, std::string_view seq,
                        const std::vector<std::string>& tags);

}  // namespace zavpkt
