#pragma once

#include <cstdint>

#include "ui/curves/PixelCanvas.h"

// The window-independent face of a custom control. A control reports to its
// window through a WindowLink: notifications for the parent and requests to
// repaint. Without a link (a control built on the stack as an evaluator, as
// the shader does) both go nowhere and a notification's value comes back
// unchanged. The window framework binds a link when it gives the control a
// window; until then the control is plain data.
class CIWnd {
public:
    class WindowLink {
    public:
        virtual ~WindowLink() = default;
        // Hands code and value to the parent; returns the value as the parent
        // left it, so a parent can answer through it.
        virtual int64_t Notify(int code, int64_t value) = 0;
        // Marks the canvas dirty and invalidates the client area.
        virtual void Invalidate(bool erase) = 0;
    };

    CIWnd() = default;
    CIWnd(const CIWnd&) = delete;
    CIWnd& operator=(const CIWnd&) = delete;
    virtual ~CIWnd() = default;

    // The link is not owned; null unbinds.
    void SetWindowLink(WindowLink* link) { window = link; }

    int64_t Notify(int code, int64_t value)
    {
        return window ? window->Notify(code, value) : value;
    }

    void Invalidate(bool erase = false)
    {
        canvas.Set(PixelCanvas::kDirty, true);
        if (window)
            window->Invalidate(erase);
    }

    // The off-screen pixels the control draws into; the window binds them.
    PixelCanvas& Canvas() { return canvas; }
    const PixelCanvas& Canvas() const { return canvas; }

private:
    WindowLink* window = nullptr;
    PixelCanvas canvas;
};
