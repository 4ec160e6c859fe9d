#pragma once

// What the host's wait asks a plug-in: whether a simulation of its own still
// runs. A plug-in that runs simulations installs its query once (at attach)
// and removes it (null) before it is unloaded; without one none runs. The
// query is asked on the host's main thread only.
using SimulationRunningQuery = bool (*)();
void SetSimulationRunningQuery(SimulationRunningQuery query);
bool AnySimulationRunning();
