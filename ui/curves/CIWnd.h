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
        // The control is being deleted: a window it owns goes with it.
        virtual void ObjectDeleted() {}
    };

    CIWnd() = default;
    CIWnd(const CIWnd&) = delete;
    CIWnd& operator=(const CIWnd&) = delete;
    virtual ~CIWnd()
    {
        if (window)
            window->ObjectDeleted();
    }

    // Bits of the state byte.
    enum StateFlag : uint8_t {
        kLeftDown = 1,
        kMiddleDown = 2,
        kRightDown = 4,
        kOwnedByCreator = 8,  // the window's destruction does not delete it
        kDone = 16,           // set by an input box's OK
    };

    // A mouse position in canvas pixels (flipped when the canvas is bottom-up).
    struct Point {
        int x, y;
    };

    // The link is not owned; null unbinds.
    void SetWindowLink(WindowLink* link) { window = link; }
    bool HasWindowLink() const { return window != nullptr; }

    bool HasState(StateFlag f) const { return (state & f) != 0; }
    void SetState(StateFlag f, bool on) { state = on ? uint8_t(state | f) : uint8_t(state & ~f); }

    // The window's messages, one operation each. The window system's own
    // records (creation, paint) pass through untyped: a control that reads
    // them belongs to the framework, not to this layer.
    virtual int UseCanvas() { return 1; }
    virtual void OnAttach(void* /*create*/) {}
    virtual void OnCreate(void* /*create*/) {}
    virtual void OnDestroy() {}
    virtual void OnPaint(void* /*paint*/) {}
    virtual uintptr_t OnCtlColorStatic(uintptr_t /*child*/, uintptr_t /*dc*/) { return 0; }
    virtual int OnEraseBkgnd() { return 0; }
    virtual void OnMouseMove(Point, uint32_t /*keys*/) {}
    virtual void OnLButtonDown(Point, uint32_t /*keys*/) {}
    virtual void OnMButtonDown(Point, uint32_t /*keys*/) {}
    virtual void OnRButtonDown(Point, uint32_t /*keys*/) {}
    virtual void OnLButtonUp(Point, uint32_t /*keys*/) {}
    virtual void OnMButtonUp(Point, uint32_t /*keys*/) {}
    virtual void OnRButtonUp(Point, uint32_t /*keys*/) {}
    virtual void OnLButtonDblClk(Point, uint32_t /*keys*/) {}
    virtual void OnMouseWheel(Point, int /*keys*/, int /*delta*/) {}
    virtual void OnSize(int /*width*/, int /*height*/, uintptr_t /*type*/) {}
    virtual void OnCommand(int /*id*/, uintptr_t /*wParam*/) {}
    virtual int OnSetCursor(uintptr_t /*window*/, int /*hitTest*/, int /*mouseMessage*/) { return 0; }
    virtual void OnKeyDown(int /*key*/, intptr_t /*lParam*/) {}
    virtual void OnChar(int /*character*/, intptr_t /*lParam*/) {}
    virtual void OnTimer(uintptr_t /*id*/, uintptr_t /*wParam*/) {}
    virtual int DrawsFocusFrame() { return 1; }
    // Sees every message first (but WM_NCCREATE) and may change it; nonzero
    // swallows it.
    virtual int PreFilter(uint32_t* /*message*/, uintptr_t* /*wParam*/, intptr_t* /*lParam*/) { return 0; }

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
    uint8_t state = 0;
    PixelCanvas canvas;
};
