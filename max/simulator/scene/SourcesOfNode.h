#pragma once

#include <vector>

#include "max/simulator/Simulator.h"

class CFuelSource;

// The fuel sources that name node as an emitter and that the simulator's
// include/exclude list admits, in the node's dependent order.
std::vector<CFuelSource*> SourcesOfNode(CSimulator::NodeExtender& extender, INode* node);
