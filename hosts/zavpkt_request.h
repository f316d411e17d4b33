// "zavpkt request": builds a named gateway request through the request-body
// table, the way the component would send it, and prints every packet as hex
// and as a packet-log line (or writes the raw bytes).
//
// Arguments are "key=value" words. A key is an argument's field name as the
// table lists it (userId, recvPhone, ...) or the tag name of that field
// (TAG_USER_ID, TAG_RECV_PHONE; any case). A few keys set the rest: session /
// TAG_SESSION_ID and position / TAG_POSITION_CODE fill the session context,
// notify and requestId the registration where the request takes them from its
// caller. Keys of an item (one recipient, one id to delete) repeat once per
// item; a key that the current item already has starts the next item.
// Texts are taken as UTF-8 and sent in the ANSI code page; numbers are decimal;
// flags are Y/N, 1/0 or true/false.
//
// Plain functions; each call builds its own request table and writer, so they
// may be called from any thread.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "protocol/request_bodies.h"

namespace zavpkt {

extern const char kRequestHelp[];

// One argument as parsed, before it is viewed as a vonaril::Arg.
struct SlotValue {
  bool set = false;
  std::string text;  // ANSI bytes, for text fields
  int n = 0;
  bool b = false;
};

// A request parsed from command words. It owns the texts that ctx and args
// point at, so it is filled in place and never copied.
struct ParsedRequest {
  const vonaril::RequestBody* body = nullptr;
  vonaril::RequestContext ctx;
  vonaril::RequestArgs args;
  std::string error;  // empty when the words made a whole request

  ParsedRequest() = default;
  ParsedRequest(const ParsedRequest&) = delete;
  ParsedRequest& operator=(const ParsedRequest&) = delete;

  // Storage behind ctx and args.
  std::string sessionId;
  std::vector<SlotValue> slots;      // one per argument slot of the request
  std::vector<SlotValue> itemSlots;  // the items back to back
  std::vector<vonaril::Arg> values;
  std::vector<vonaril::Arg> items;
};

// op is a name (OP_LOGIN) or number; words are the key=value arguments.
void ParseRequest(const std::string& op, const std::vector<std::string>& words, ParsedRequest& out);

// The whole subcommand: args are the words after "request". Writes to out and
// err; returns the exit status (0 done, 1 usage or argument error).
int RequestCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zavpkt
