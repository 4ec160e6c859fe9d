#pragma once

#include "platform/win/gui/WinTypes.h"

// The plug-in library's own handle, as the host handed it at attach.
HINSTANCE GetModuleHandleOfPlugin();
void SetModuleHandleOfPlugin(HINSTANCE instance);
