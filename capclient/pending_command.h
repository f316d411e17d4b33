// The pending command of a session: one text that the command exports
// replace ("[Dial]" number, "[ReDial]", "[Hold]" / "[Answer]" / "[Hangup]"
// call id) and the worker takes.
//
// TakeAction looks for the tags in table order and acts on the first one
// present: every occurrence of that tag is removed from the text (which keeps
// the rest, so the same command is not carried out twice) and the rest is the
// action's argument. A text without a known tag is left as it is.
//
// Not thread-safe: the session guards its pending command with its command
// lock (cap_thread.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "capclient/cap_document.h"

namespace drovel {

enum class CallAction { kDial, kReDial, kHold, kAnswer, kHangup };

// The pending-command text the exports write.
std::string CommandText(CallAction action, std::string_view argument);

struct TakenAction {
  CallAction action;
  CapCommand command;  // the CAP action it is sent as (Hangup goes as Release)
  bool hasArgument;    // ReDial sends no argument
  std::string argument;
};

std::optional<TakenAction> TakeAction(std::string& pending);

}  // namespace drovel
