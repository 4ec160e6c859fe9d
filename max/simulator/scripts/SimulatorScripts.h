#pragma once

// What the simulator brings to the host's script language, made by the
// first simulator of a host run and kept to its end: the 21 script
// functions and the two macroScripts with their quad-menu items. Later
// calls do nothing.
void RegisterSimulatorScriptFunctions();
void RunSimulatorMacroScripts();

// The texts of the two macroScripts, in the order they run.
extern const wchar_t* const kPropertiesMacroScript;
extern const wchar_t* const kExportParticlesMacroScript;
