#include "sim/gateway/callconf_behaviour.h"
#include "sim/gateway/calls_behaviour.h"
#include "sim/gateway/gateway_behaviour.h"
#include "sim/gateway/sms_behaviour.h"
#include "sim/gateway/voice_behaviour.h"

namespace sim {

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
