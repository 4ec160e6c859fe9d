#pragma once

#include "platform/win/gui/WinTypes.h"

// The window classes of the curve controls, "ColorGradientControl" and
// "DiagramControl", with the factories that give each window its control.
// Registering twice changes nothing.
namespace WindowFramework {

bool RegisterCurveControls(HINSTANCE instance);

}  // namespace WindowFramework
