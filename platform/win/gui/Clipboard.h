#pragma once

#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/WinTypes.h"

// The system clipboard of this process: one opener at a time, between
// OpenClipboard and CloseClipboard, may empty it and set its data. Data set
// belongs to the clipboard, which deletes a bitmap when it is replaced or
// emptied. Bitmaps (CF_BITMAP) are the one format kept.
constexpr UINT CF_BITMAP = 2;

// False while it is open (for another owner or the same).
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// False unless this caller has it open.
BOOL EmptyClipboard();
// The data, or null when the clipboard is not open or the format is not
// kept (the data then stays the caller's).
HBITMAP SetClipboardData(UINT format, HBITMAP data);
HBITMAP GetClipboardData(UINT format);
