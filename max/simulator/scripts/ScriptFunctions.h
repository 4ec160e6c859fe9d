#pragma once

#include <vector>

#include "platform/maxsdk/sdk/ScriptValue.h"

// The bodies of the simulator's script functions, named as scripts call
// them. Each checks its arguments and the simulator it addresses before it
// changes anything; a failed check is a script error.

ValuePtr A_SetSystem(const std::vector<ValuePtr>& args);
ValuePtr A_Inject(const std::vector<ValuePtr>& args);
ValuePtr A_CreateParticle(const std::vector<ValuePtr>& args);

// Cell writes by cell x y z, reads at a position.
ValuePtr A_SetV(const std::vector<ValuePtr>& args);
ValuePtr A_SetRGB(const std::vector<ValuePtr>& args);
ValuePtr A_SetT(const std::vector<ValuePtr>& args);
ValuePtr A_SetSm(const std::vector<ValuePtr>& args);
ValuePtr A_SetFl(const std::vector<ValuePtr>& args);
ValuePtr A_GetV(const std::vector<ValuePtr>& args);
ValuePtr A_GetRGB(const std::vector<ValuePtr>& args);
ValuePtr A_GetT(const std::vector<ValuePtr>& args);
ValuePtr A_GetSm(const std::vector<ValuePtr>& args);
ValuePtr A_GetFl(const std::vector<ValuePtr>& args);
ValuePtr A_Freeze(const std::vector<ValuePtr>& args);
ValuePtr A_Unfreeze(const std::vector<ValuePtr>& args);

// Starts (or resumes) a run as the Start button does, opening the
// Simulation rollout it reports to; a text continues from that cache file,
// a frame restores the run from it.
ValuePtr A_StartSim(const std::vector<ValuePtr>& args);
ValuePtr A_StopSim(const std::vector<ValuePtr>& args);
ValuePtr A_Wait(const std::vector<ValuePtr>& args);
// Command 1 copies a channel's histogram to the clipboard; others do nothing.
ValuePtr A_Exec(const std::vector<ValuePtr>& args);
// The "Export Particles" dialog for the first selected node's simulator.
ValuePtr KVQShowExportParticlesDialog(const std::vector<ValuePtr>& args);
// The node-properties dialog, with exactly one node selected.
ValuePtr KVQObjProp(const std::vector<ValuePtr>& args);
