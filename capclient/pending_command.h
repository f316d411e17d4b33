// The pending command of a session: one text that the command exports
// replace ("[Dial]" number, "[ReDial]", "[Hold]" / "[Answer]" / "[Hangup]"
// call id) and the worker takes.
//
// TakeAction acts on the tag that the text begins with, as the exports write
// it; everything after the tag is the argument, byte for byte, so a tag inside
// a number or call id ("[Hangup]zz" dialled) is part of the argument and never
// acts. Acting consumes the whole pending command: it is empty afterwards, and
// nothing of it is carried out again at the next look. A text that does not
// begin with a known tag is left as it is.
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
