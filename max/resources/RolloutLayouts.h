#pragma once

#include <span>

#include "platform/win/gui/DialogLayout.h"

// The dialog layouts the plug-in carries: the simulator's fifteen rollouts,
// its About dialog, the fuel and liquid sources' rollouts, the PRT
// loader's and the three particle tools', by template id.
std::span<const DialogLayout> RolloutLayouts();
// Offers them as the module's templates.
void RegisterRolloutLayouts(HINSTANCE module);
