#include "capclient/pending_command.h"

namespace drovel {

namespace {

struct Tag {
  CallAction action;
  std::string_view tag;
  CapCommand command;
  bool hasArgument;
};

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
    if (pending.find(t.tag) == std::string::npos) continue;
    for (std::size_t p; (p = pending.find(t.tag)) != std::string::npos;)
      pending.erase(p, t.tag.size());
    return TakenAction{t.action, t.command, t.hasArgument, pending};
  }
  return std::nullopt;
}

}  // namespace drovel
