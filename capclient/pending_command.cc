/*
 * Joins a call action and its argument into one tagged text and splits such a text again, both
 * from one table, so the two directions agree on the tags.
 */
#include "capclient/pending_command.h"

namespace drovel {

namespace {

struct Tag {
  CallAction action;
  std::string_view tag;
  CapCommand command;
  bool hasArgument;
};

// No tag is a prefix of another, so the order of the rows does not affect which one matches.
constexpr Tag kTags[] = {
    {CallAction::kDial, "[Dial]", CapCommand::kDial, true},
    {CallAction::kReDial, "[ReDial]", CapCommand::kReDial, false},
    {CallAction::kHold, "[Hold]", CapCommand::kHold, true},
    {CallAction::kAnswer, "[Answer]", CapCommand::kAnswer, true},
    {CallAction::kHangup, "[Hangup]", CapCommand::kRelease, true},
};

}  // namespace

std::string CommandText(CallAction action, std::string_view argument) {
  for (const Tag& t : kTags)
    if (t.action == action) return std::string(t.tag) + std::string(argument);
  return {};
}

std::optional<TakenAction> TakeAction(std::string& pending) {
  for (const Tag& t : kTags) {
    if (!pending.starts_with(t.tag)) continue;
    // The argument is copied out before the clear: "[Dial]0101234" gives substr(6), "0101234".
    TakenAction taken{t.action, t.command, t.hasArgument, pending.substr(t.tag.size())};
    pending.clear();
    return taken;
  }
  return std::nullopt;
}

}  // namespace drovel
