// GatewayScript: scripting a GatewayPeer from lines of text, for the
// zav-gwpeer program (its --script file and its console) and for tests.
//
// One command per line; '#' starts a comment; words are split on blanks, and
// "double quotes" keep blanks together (\" and \\ inside quotes). OP and TAG
// are names (OP_LOGIN, TAG_PHONE, or without the prefix: LOGIN, PHONE) or
// numbers. Texts are UTF-8 in the script and travel in the ANSI code page.
// File names are relative to the script file's folder.
//
//   partner CODE PASSWORD [STATUS [DESCRIPTION]]    STATUS 0000 regular, 0001 library
//   account ID TYPE PASSWORD [KEY=VALUE ...]         keys: token entry united encoded-sid
//                                                    uid sid key did operator-did
//   phone ACCOUNT POSITION NUMBER [NAME] [TAG=VALUE ...]   list-row tags, USER_STATUS
//   identity POSITION ENTRY ...                      PCs allowed for the phone
//   refuse OP RESULT [TIMES]
//   fault OP no-answer|close|close-mid-answer|garbage|tags-past-end [TIMES]
//   answer OP TAG=VALUE ...                          answer tags replaced or added
//   row OP TAG=VALUE ...                             one more scripted list row
//   clear                                            refusals, faults, answers, rows
//   silence none|answers|all
//   max-answer-body BYTES
//   public-address ADDRESS
//   heartbeat SECONDS [BODY]                         0 stops them
//   login-push DELAY_MS OP TAG=VALUE ...             after every login
//   push OP TAG=VALUE ...                            now, to every logged-in client
//   logout-noti RESULT REASON                        now
//   raw TEXT                                         now, bytes as written (\xHH escapes)
//   disconnect [CONNECTION]
//   client-login-refuse RESULT                       "" checks again
//   client-login-reply TEXT                          the whole reply
//   voice NAME FILE                                  GET /voice/NAME
//   page PATH FILE                                   GET or POST /pcphoneweb/PATH
//
// Every other command is offered to the peer's feature behaviours
// (gateway_behaviour.h); their ScriptHelp lists them.
//
// A script borrows its peer and is used by one thread at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sim/gateway/gateway_peer.h"

namespace sim {

// Operation or tag code from a name or a number; -1 when unknown.
int OpCodeOf(const std::string& word);
int TagCodeOf(const std::string& word);

class GatewayScript {
 public:
  explicit GatewayScript(GatewayPeer& peer) : peer_(peer) {}

  // Runs one line; false with a message in error when it cannot.
  bool Apply(const std::string& line, std::string& error);
  // Runs every line of the file; the first failing line ends it, and error
  // names the line.
  bool LoadFile(const std::string& path, std::string& error);

 private:
  bool ParseTags(const std::vector<std::string>& words, std::size_t from, WireTags& tags,
                 std::string& error) const;
  std::string PathOf(const std::string& name) const;

  GatewayPeer& peer_;
  std::string base_dir_;
  std::map<int, AnswerScript> answers_;  // what answer and row built so far
};

}  // namespace sim
