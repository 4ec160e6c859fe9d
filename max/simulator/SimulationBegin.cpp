// Placeholder body until the run's start lands.
#include "max/simulator/SimData.h"
#include "max/simulator/Simulator.h"

void CSimulator::NodeExtender::OnSimulationBegin(HWND, const wchar_t*, int) {}
