#pragma once

#include "platform/win/gui/WinTypes.h"

// The standard controls the plug-in's windows create, keeping their state and
// answering their messages: "STATIC" (a text), "BUTTON" (a click becomes
// WM_COMMAND BN_CLICKED to the parent), "EDIT" (typed characters edit its
// text) and "msctls_progress32" (a range and a position). They are there
// before the first window is made.

constexpr UINT BM_CLICK = 0x00F5;
constexpr UINT PBM_SETRANGE = WM_USER + 1, PBM_SETPOS = WM_USER + 2, PBM_GETPOS = WM_USER + 8,
               PBM_GETRANGE = WM_USER + 7;
constexpr UINT WM_SETFONT = 0x0030;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr int BN_CLICKED = 0;

void RegisterStandardControls();
