#pragma once

#include "platform/win/gui/WinTypes.h"

// The plug-in's window icon, a small flame: resource 140 of the module.
inline constexpr int kWindowIconId = 140;
void RegisterWindowIcon(HINSTANCE module);
// Gives the window the module's icon as its big and its small icon.
void GiveWindowIcon(HWND window, HINSTANCE module);
