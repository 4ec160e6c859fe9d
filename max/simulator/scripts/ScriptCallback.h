#pragma once

#include "max/simulator/Simulator.h"

// The simulation script's callbacks ("OnSimulationBegin()", "OnSimulationStep()",
// "OnNewFrame()", "OnSimulationEnd()") and the simulator they ran for.

// Makes extender the script's current simulator, then runs callback; quiet
// keeps script errors out of the listener.
bool RunScriptCallback(CSimulator::NodeExtender& extender, const wchar_t* callback, bool quiet);

// Whether a callback is running: the solver threads then wait for it.
bool InScriptCallback();

// The simulator whose callback ran last: outside object mode the script
// functions work on its run. Null before the first callback, and once that
// simulator's runtime part is gone.
CSimulator::NodeExtender* CurrentScriptSimulator();
// Called as a runtime part goes, so that no script reaches it afterwards.
void ForgetScriptSimulator(const CSimulator::NodeExtender* extender);
