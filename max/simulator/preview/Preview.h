#pragma once

#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/ViewWindow.h"

class VolumeVis;

// The GPU preview panel: a viewport panel of its own showing the selected
// simulator's grid ray-marched by VolumeVis from the active view's camera,
// with the active view's proportions. One instance per process; it owns
// the process's one engine while its panel is open.
class CSimulator::Preview : public ViewWindow, public RedrawViewsCallback {
public:
    static constexpr Class_ID kClassID{0x2b240ea7, 0x5e367df3};
    static constexpr wchar_t kWindowClass[] = L"KindralisPreviewClass";

    Preview();
    ~Preview() override;
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // The static instance and the engine, null while no panel is open.
    static Preview& Instance();
    static VolumeVis* Engine() { return engine_; }

    const wchar_t* GetName() override { return L"Kindralis GPU Preview"; }
    HWND CreateViewWindow(HWND parent, int x, int y, int width, int height) override;
    BOOL DestroyViewWindow(HWND window) override;
    BOOL CanCreate() override { return engine_ == nullptr; }
    int NumberCanCreate() override { return 1; }
    int Options() override { return 0; }
    Class_ID GetClassID() override { return kClassID; }
    void proc(Interface*) override { Redraw(); }

    void Redraw();
    void FitToViewport();
    static LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    HWND OuterWindow() const { return outer_; }
    HWND InnerWindow() const { return inner_; }
    const RECT& Fitted() const { return fitted_; }

private:
    void DrawOverlay();
    void Render();

    HWND outer_ = nullptr;
    HWND inner_ = nullptr;
    RECT fitted_{};
    static inline VolumeVis* engine_ = nullptr;
};
