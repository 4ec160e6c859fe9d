#pragma once

#include "platform/win/gui/WinTypes.h"

// Dialog keys for a window and its children: Enter sends WM_COMMAND IDOK and
// Escape WM_COMMAND IDCANCEL to the dialog; other messages of the dialog's
// windows are translated and dispatched. False for any other window's message,
// which is then left undispatched.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
// True when child lies anywhere below parent.
BOOL IsChild(HWND parent, HWND child);
