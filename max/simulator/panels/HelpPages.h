#pragma once

#include <string>

#include "platform/win/gui/WinTypes.h"

// Opens a page of the product's documentation in the user's viewer: "open"
// on the address, without parameters or folder. A page that cannot be
// opened is logged.
void OpenURL(HWND owner, const wchar_t* url);
// The documentation page of a rollout, by its name ("Input", "Output").
void OpenHelpPage(HWND owner, const char* page);
