// Placeholder bodies until the solver-parameter translation lands.
#include "max/simulator/SolverParams.h"

void SetSolverParams(CSimulator::NodeExtender&, bool) {}
uint32_t GetSolverChannelMask(CSimulator&) { return 0; }
bool SendResimInput(CSimulator::NodeExtender&, IFluidCore::VisualData&, int, int) { return false; }
bool ApplyResimInputFrame(CSimulator::NodeExtender&, IFluidCore::VisualData&, int) { return false; }
