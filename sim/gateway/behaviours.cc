#include "sim/gateway/gateway_behaviour.h"

namespace sim {

// One line per feature of the gateway.
std::vector<BehaviourFactory> DefaultBehaviours() { return {}; }

}  // namespace sim
