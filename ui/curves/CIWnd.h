#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/curves/PixelCanvas.h"

// The window-independent face of a custom control. Every call a control makes
// of the window system goes through its WindowLink: notifications for the
// parent, repaints, the mouse capture, key state, timers, popup menus, the
// input box, message boxes, its settings and its parent's labels. Without a
// link (a control built on the stack as an evaluator, as the shader does)
// each goes nowhere: a notification's value comes back unchanged, no key is
// down, a setting reads as its default and an input box is never answered.
// The window framework binds a link when it gives the control a window;
// until then the control is plain data.
class CIWnd {
public:
    // A mouse position in canvas pixels (flipped when the canvas is bottom-up).
    struct Point {
        int x, y;
    };

    // A popup menu as the control describes it; the link shows it and the
    // chosen item arrives as a command.
    struct MenuItem {
        std::wstring text;  // empty for a separator
        int id = 0;         // 0 for a separator
        bool grayed = false;
        bool checked = false;
    };
    using Menu = std::vector<MenuItem>;

    // The message numbers the controls look at before dispatch. They are the
    // window system's published ones.
    enum Message : uint32_t {
        kMsgCreate = 0x0001,
        kMsgDestroy = 0x0002,
        kMsgTimer = 0x0113,
        kMsgLButtonDown = 0x0201,
        kMsgLButtonUp = 0x0202,
        kMsgLButtonDblClk = 0x0203,
        kMsgRButtonDown = 0x0204,
        kMsgRButtonUp = 0x0205,
        kMsgNcDestroy = 0x0082,
    };
    // Virtual keys asked for with KeyDown.
    enum VirtualKey : int { kKeyLButton = 0x01, kKeyRButton = 0x02, kKeyControl = 0x11, kKeyAlt = 0x12 };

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

        virtual void SetCapture() {}
        virtual void ReleaseCapture() {}
        // The key's asynchronous state: true while it is held.
        virtual bool KeyDown(int /*vk*/) { return false; }
        virtual void SetTimer(uintptr_t /*id*/, unsigned /*ms*/) {}
        virtual void KillTimer(uintptr_t /*id*/) {}
        // Shows the popup at a canvas point, owned by the control.
        virtual void TrackMenu(Point /*at*/, const Menu& /*menu*/) {}
        // The modal one-line input box over the control; OK copies at most
        // maximum - 1 characters into the buffer, cancelling leaves it.
        virtual int Input(const wchar_t* /*title*/, wchar_t* /*buffer*/, int /*maximum*/) { return 0; }
        // A message box owned by the control (a null caption: the default).
        virtual int MessageBox(const char* /*text*/, const char* /*caption*/, unsigned /*type*/) { return 0; }
        // The window's class name, which names its settings.
        virtual std::wstring ClassName() { return {}; }
        // A DWORD setting under the machine's "software" keys.
        virtual uint32_t ReadSetting(const char* /*subkey*/, const char* /*name*/, uint32_t fallback)
        {
            return fallback;
        }
        virtual void WriteSetting(const char* /*subkey*/, const char* /*name*/, uint32_t /*value*/) {}
        // Sets the text of the parent's item with that id.
        virtual void SetParentItemText(unsigned /*id*/, const char* /*text*/) {}

        // The cursor shapes the controls show over their points and margins.
        enum Cursor { kCursorArrowsWE, kCursorArrowsNS, kCursorMove };
        virtual void SetCursor(Cursor /*shape*/) {}
        // The cursor in canvas pixels (flipped when the canvas is bottom-up).
        virtual Point CursorPos() { return {0, 0}; }
        virtual bool HasCapture() { return false; }
        virtual bool IsEnabled() { return true; }
        // The window's style word, and bits added to it or to the extended one.
        virtual uint32_t Style() { return 0; }
        virtual void AddStyle(bool /*extended*/, uint32_t /*bits*/) {}
        // The system's button-shadow colour.
        virtual uint32_t ButtonShadowColor() { return 0x808080; }
        // The open or save dialog for "*.extension" files, with no owner;
        // false when nothing was chosen. The path is UTF-8.
        virtual bool ChooseFile(bool /*save*/, const char* /*extension*/, std::string& /*path*/) { return false; }
        // The colour dialog owned by the control, starting at colour; nonzero
        // when a colour was chosen into it.
        virtual int ChooseColor(uint32_t& /*colour*/) { return 0; }
    };

    // The window styles the controls add to their windows; the window
    // system's published bits.
    static constexpr uint32_t kStyleBorder = 0x00800000;
    static constexpr uint32_t kExStyleClientEdge = 0x00000200;
    // Key bits of a mouse message's wParam, and the client-area hit code.
    static constexpr uint32_t kMouseControl = 0x0008, kMouseMiddle = 0x0010;
    static constexpr int kHitClient = 1;
    static constexpr int kKeyDelete = 0x2E;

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

    int64_t Notify(int code, int64_t value) { return window ? window->Notify(code, value) : value; }

    void Invalidate(bool erase = false)
    {
        canvas.Set(PixelCanvas::kDirty, true);
        if (window)
            window->Invalidate(erase);
    }

    // The window link itself, for the operations above that have no
    // wrapper; null without a window.
    WindowLink* Link() const { return window; }

    // The off-screen pixels the control draws into; the window binds them.
    PixelCanvas& Canvas() { return canvas; }
    const PixelCanvas& Canvas() const { return canvas; }

private:
    WindowLink* window = nullptr;
    uint8_t state = 0;
    PixelCanvas canvas;
};
