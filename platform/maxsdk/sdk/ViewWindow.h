#pragma once

#include "platform/maxsdk/sdk/MaxTypes.h"
#include "platform/win/gui/WinTypes.h"

class Interface;

// A panel a plug-in offers in place of a viewport: the host lists it by
// name, asks whether one more may open, and has it make and destroy its
// window inside the viewport area.
class ViewWindow {
public:
    virtual ~ViewWindow() = default;
    virtual void* GetInterface(ULONG) { return nullptr; }
    virtual const wchar_t* GetName() = 0;
    // The panel's window, a child of parent at (x, y) of width x height.
    virtual HWND CreateViewWindow(HWND parent, int x, int y, int width, int height) = 0;
    virtual BOOL DestroyViewWindow(HWND window) = 0;
    // Whether one more panel may be made now.
    virtual BOOL CanCreate() { return 1; }
    // How many panels of this kind may be open at once; -1 for any number.
    virtual int NumberCanCreate() { return -1; }
    virtual int Options() { return 0; }
    virtual Class_ID GetClassID() = 0;
};

// Told after every redraw of the viewports.
class RedrawViewsCallback {
public:
    virtual ~RedrawViewsCallback() = default;
    virtual void proc(Interface* core) = 0;
};
