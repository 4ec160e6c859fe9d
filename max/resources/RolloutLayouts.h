#pragma once

#include <span>

#include "platform/win/gui/DialogLayout.h"

// The dialog layouts the plug-in carries: the simulator's fifteen rollouts,
// its About dialog, the fuel and liquid sources' rollouts and the PRT
// loader's, by template id.
std::span<const DialogLayout> RolloutLayouts();
// Offers them as the module's templates.
void RegisterRolloutLayouts(HINSTANCE module);
