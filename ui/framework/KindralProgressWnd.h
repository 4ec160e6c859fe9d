#pragma once

#include <cstdint>
#include <string>

#include "foundation/ProgressCallback.h"
#include "platform/maxsdk/sdk/ColorManager.h"
#include "platform/win/gui/WinTypes.h"
#include "ui/curves/CIWnd.h"

// The modeless progress window of long operations: a text line, an elapsed and
// estimated time line, a bar and a "Cancel" button. It is also the progress
// callback handed to code that reports through that interface. While shown
// it disables its parent, and every Update pumps the thread's messages so
// the host and the Cancel button stay responsive; the texts and the bar are
// refreshed at most every 100 ms of GetTickCount. With the host's colour
// manager the window and its static lines take the host's panel colours;
// without one, the system's. The brush and font live as long as the process.
class KindralProgressWnd : public CIWnd, public GlimraUtils::ProgressCallback {
public:
    // Created hidden, centred on the parent's client area (or the desktop's).
    // Deleting it destroys the window (through the CIWnd part).
    explicit KindralProgressWnd(HWND parent);

    void SetTotal(int n) override { total = n; }
    int GetTotal() const { return total; }
    void SetProgress(int n) override { progress = n; }
    int GetProgress() const { return progress; }
    // The text line, from UTF-8; null clears it.
    void SetText(const char* text) override;
    int GetAbort() override { return cancelled; }
    void SetAbort(int abort) override { cancelled = abort; }
    bool WantsUpdates() override { return true; }
    void Update() override;
    void Message(int, int, const char*, ...) override {}
    void Begin() override;
    void End() override;

    int UseCanvas() override { return 0; }
    uintptr_t OnCtlColorStatic(uintptr_t child, uintptr_t dc) override;
    void OnCommand(int id, uintptr_t wParam) override;

    HWND Handle() const;
    HWND TextLine() const { return textLine; }
    HWND TimeLine() const { return timeLine; }
    HWND Bar() const { return bar; }
    HBRUSH Background() const { return background; }
    HWND CancelButton() const { return cancelButton; }

    // "%02i:%02i:%04.1f" of t seconds: hours, minutes, seconds.
    static std::string FormatTime(double seconds);

private:
    void Refresh(DWORD now);
    void Pump();

    HWND parent;
    IColorManager* colours = nullptr;
    HBRUSH background = nullptr;
    HWND bar = nullptr, timeLine = nullptr, textLine = nullptr, cancelButton = nullptr;
    int progress = 0;
    int total = 0;
    int cancelled = 0;
    DWORD startTick = 0;
    DWORD lastUpdateTick = 0;
};
