#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/gui/WinTypes.h"

// The host's script editing control, window class "MXS_Scintilla",
// headless. It keeps the text (wide), the caret and the fold state, answers
// the editing component's published messages that the plug-in sends, keeps
// the configuration messages as they came, and records every message. A
// typed character (WM_CHAR) goes in at the caret, and every change of text
// or caret tells the parent with WM_NOTIFY (an SCNotification).

enum ScintillaMessage : UINT {
    SCI_GETLENGTH = 2006,
    SCI_GETCHARAT = 2007,
    SCI_GETCURRENTPOS = 2008,
    SCI_GOTOPOS = 2025,
    SCI_MARKERDEFINE = 2040,
    SCI_STYLESETFORE = 2051,
    SCI_STYLESETBACK = 2052,
    SCI_STYLESETBOLD = 2053,
    SCI_STYLESETITALIC = 2054,
    SCI_STYLESETSIZE = 2055,
    SCI_STYLESETFONT = 2056,
    SCI_STYLESETUNDERLINE = 2059,
    SCI_SETSTYLEBITS = 2090,
    SCI_GETCOLUMN = 2129,
    SCI_LINEFROMPOSITION = 2166,
    SCI_SETTEXT = 2181,
    SCI_GETTEXT = 2182,
    SCI_GETFOLDEXPANDED = 2230,
    SCI_TOGGLEFOLD = 2231,
    SCI_SETFOLDFLAGS = 2233,
    SCI_SETMARGINTYPEN = 2240,
    SCI_GETMARGINTYPEN = 2241,
    SCI_SETMARGINWIDTHN = 2242,
    SCI_GETMARGINWIDTHN = 2243,
    SCI_SETMARGINMASKN = 2244,
    SCI_GETMARGINMASKN = 2245,
    SCI_SETMARGINSENSITIVEN = 2246,
    SCI_GETMARGINSENSITIVEN = 2247,
    SCI_BRACEHIGHLIGHT = 2351,
    SCI_BRACEBADLIGHT = 2352,
    SCI_BRACEMATCH = 2353,
    SCI_SETMODEVENTMASK = 2359,
    SCI_SETPROPERTY = 4004,
    SCI_SETKEYWORDS = 4005,
    SCI_SETLEXERLANGUAGE = 4006,
    SCI_GETSTYLEBITSNEEDED = 4011,
};

// The notification record: the standard header, the position and the
// margin clicked.
struct SCNotification {
    NMHDR nmhdr;
    intptr_t position;
    int margin;
};
constexpr UINT SCN_UPDATEUI = 2007, SCN_MARGINCLICK = 2010;

namespace ScriptEditControl {

constexpr const wchar_t* kClassName = L"MXS_Scintilla";

// A message as the control received it; a text argument is kept as text.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::wstring text;
};

void Register();
std::vector<Received> Messages(HWND control);
// The brace highlight: the two positions, or the bad one and -1.
struct Highlight {
    intptr_t first = -1, second = -1;
    bool bad = false;
};
Highlight BraceState(HWND control);
// The host's own script editor control, whose margins an editor copies.
HWND HostEditor();

}  // namespace ScriptEditControl
