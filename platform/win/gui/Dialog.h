#pragma once

#include "platform/win/gui/WinTypes.h"

// Dialog keys for a window and its children: Enter sends WM_COMMAND IDOK and
// Escape WM_COMMAND IDCANCEL to the dialog; other messages of the dialog's
// windows are translated and dispatched. False for any other window's message,
// which is then left undispatched.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
// True when child lies anywhere below parent.
BOOL IsChild(HWND parent, HWND child);

struct DialogLayout;
constexpr UINT WM_INITDIALOG = 0x0110;
using DLGPROC = intptr_t (*)(HWND, UINT, WPARAM, LPARAM);

// Makes the dialog of the template, hidden, with one visible child per
// control, one below the other at its size (the dialog at least 220 x 400
// and big enough for them), then sends it WM_INITDIALOG with param. Every message of the dialog
// window reaches proc; what proc answers 0 to goes on to the default
// handling. Null when the template is null or the parent is gone.
HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogLayout* layout, HWND parent, DLGPROC proc,
                                LPARAM param);
// A window made as a dialog by other means: EndDialog and DialogResult
// serve it too.
void AdoptDialog(HWND dialog);
// Marks a dialog ended; false for a window that is no dialog. with result; DialogResult answers it from then on.
BOOL EndDialog(HWND dialog, intptr_t result);
// Whether EndDialog was called for the dialog, and its result.
bool DialogResult(HWND dialog, intptr_t* result);

UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
BOOL SetDlgItemTextW(HWND dialog, int id, const wchar_t* text);
UINT GetDlgItemTextW(HWND dialog, int id, wchar_t* buffer, int size);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
