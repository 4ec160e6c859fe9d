#pragma once

#include <span>

#include "platform/win/gui/WinTypes.h"

// A dialog's layout as a module carries it among its resources: the title
// and the controls, each with its id, window class, text and style. A
// control may name the parameter it shows; parameter maps bind by that name.
struct DialogControl {
    int id;
    const wchar_t* className;
    const wchar_t* text;
    DWORD style = 0;
    const wchar_t* param = nullptr;
    // The control's size in pixels; 0 for the default.
    int width = 0, height = 0;
};

struct DialogLayout {
    int id;
    const wchar_t* title;
    std::span<const DialogControl> items;
};

// A module offers its templates; a later offer of the same id replaces the
// earlier one. The templates must outlive the module's use of them.
void RegisterDialogLayouts(HINSTANCE module, std::span<const DialogLayout> templates);
// The module's template of that id, or null.
const DialogLayout* FindDialogLayout(HINSTANCE module, int id);
