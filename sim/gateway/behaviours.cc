/*
 * Supplies the gateway's set of behaviours as factories, each making a fresh object per call, and
 * a strict integer parser for script words.
 */
#include <charconv>

#include "sim/gateway/callconf_behaviour.h"
#include "sim/gateway/calls_behaviour.h"
#include "sim/gateway/gateway_behaviour.h"
#include "sim/gateway/sms_behaviour.h"
#include "sim/gateway/voice_behaviour.h"

namespace sim {

bool ScriptInt(const std::string& word, int& out) {
  const char* end = word.data() + word.size();
  auto [p, ec] = std::from_chars(word.data(), end, out);
  // The whole word must be used up: "12x" stops at 'x' and fails, though out already holds 12.
  return ec == std::errc() && p == end && !word.empty();
}

// One line per feature of the gateway.
std::vector<BehaviourFactory> DefaultBehaviours() {
  return {
      [] { return std::make_unique<CallConfBehaviour>(); },
      [] { return std::make_unique<CallsBehaviour>(); },
      [] { return std::make_unique<SmsBehaviour>(); },
      [] { return std::make_unique<VoiceBehaviour>(); },
  };
}

}  // namespace sim
