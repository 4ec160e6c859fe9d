// Placeholder bodies until the run's steps and frames land.
#include "max/simulator/SimData.h"
#include "max/simulator/Simulator.h"

void CSimulator::NodeExtender::OnSimulationStep() {}
void CSimulator::NodeExtender::OnNewFrame() {}
