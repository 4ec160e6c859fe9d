#pragma once

#include "platform/win/gui/WinTypes.h"

// Whether the host runs quiet (batch renders, scripted runs): no dialog
// may open then.
bool IsQuietMode();

// Logs "Message: <text>", then shows a box captioned "Kindralis" owned by
// parent, or by the host's main window when parent is null, and answers
// its button. In quiet mode shows nothing and answers IDCANCEL.
int ShowMessage(HWND parent, const char* text, UINT type);
