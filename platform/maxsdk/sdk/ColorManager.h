#pragma once

#include "platform/win/gui/WinTypes.h"

// The host's interface colours, by id, as COLORREF words (red in the low
// byte): 0 the background of its panels, 1 their text. The headless host
// has one fixed theme.
class IColorManager {
public:
    virtual ~IColorManager() = default;
    // 0 (black) for an id the theme does not know.
    virtual DWORD GetColor(int id) const = 0;
};

// The host's colour manager, one per process.
IColorManager* GetColorManager();
