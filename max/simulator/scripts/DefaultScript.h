#pragma once

// The default of a simulator's "script": empty callbacks for the simulation
// driver and, in a closing comment, the script functions a script may call.
extern const wchar_t* const kDefaultSimulationScript;
