// Placeholder bodies until the run's end lands.
#include "max/simulator/SimData.h"
#include "max/simulator/Simulator.h"

void CSimulator::NodeExtender::OnSimulationEnd() {}
void CSimulator::StopSim() {}
