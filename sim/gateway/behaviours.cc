#include "sim/gateway/gateway_behaviour.h"
#include "sim/gateway/voice_behaviour.h"

namespace sim {

// One line per feature of the gateway.
std::vector<BehaviourFactory> DefaultBehaviours() {
  return {
      [] { return std::make_unique<VoiceBehaviour>(); },
  };
}

}  // namespace sim
