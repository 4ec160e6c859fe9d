/*
 * Shows the simulation volume in a host panel, seen through the active viewport's camera. One
 * shared instance owns the engine and two nested windows: the engine draws into the inner one,
 * which is fitted to the viewport's proportions, and text goes onto the outer one. The host's
 * redraw callback fits, renders and then draws the text, while erasing the background renders on
 * its own. The engine exists only between creating and destroying the view window, so the drawing
 * paths check for it first.
 */
#include "max/simulator/preview/Preview.h"

#include <algorithm>
#include <array>
#include <cwchar>
#include <vector>

#include "max/framework/AttachSteps.h"
#include "max/framework/ModuleHandle.h"
#include "max/simulator/run/SimulationStep.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/Window.h"
#include "ui/preview/PreviewShaders.h"
#include "ui/preview/VolumeVis.h"

namespace {

// A COLORREF holds blue, green and red from high byte to low, so 0x0000FF is red.
constexpr COLORREF kRed = 0x0000FF, kYellow = 0x00FFFF;

void RegisterPreviewClass()
{
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = CSimulator::Preview::WindowProc;
    wc.hInstance = GetModuleHandleOfPlugin();
    // Windows takes a system colour as a class brush when given its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(intptr_t(COLOR_WINDOW + 1));
    wc.lpszClassName = CSimulator::Preview::kWindowClass;
    // A second registration fails harmlessly: the class is there.
    RegisterClassW(&wc);
}

HWND MakePreviewWindow(HWND parent, int x, int y)
{
    // The size of 100 is provisional: FitToViewport resizes the inner window later. For a child
    // window the menu argument carries its id.
    return CreateWindowExW(0, CSimulator::Preview::kWindowClass, L"kindral preview", WS_CHILD | WS_VISIBLE, x, y, 100,
                           100, parent, reinterpret_cast<HMENU>(intptr_t(0xFFFF)), GetModuleHandleOfPlugin(), nullptr);
}

SIZE ClientSize(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// Black over the window's client area.
void FillBlack(HWND window)
{
    const SIZE size = ClientSize(window);
    if (size.cx <= 0 || size.cy <= 0)
        return;
    HDC dc = GetDC(window);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP black = CreateBitmap(size.cx, size.cy, 1, 32, nullptr);
    SelectObject(memory, black);
    BitBlt(dc, 0, 0, size.cx, size.cy, memory, 0, 0, SRCCOPY);
    // The DC goes first, because a bitmap cannot be deleted while it is selected into one.
    DeleteDC(memory);
    DeleteObject(black);
    ReleaseDC(window, dc);
}

// The view's projection (row vectors, from view space) after the world to
// view transform, its depth taken into 0 .. 1 between the clip planes: the
// engine projects world points.
std::array<float, 16> WorldToClip(const Matrix3& worldToView, float projection[4][4], bool perspective, float hither,
                                  float yon)
{
    // Keeps the divisions below finite when the clip planes coincide.
    const float range = std::max(yon - hither, 1e-6f);
    // View space looks down negative z. With planes at 1 and 101, q is 1.01 in perspective: a
    // point at z = -1 gets depth 0, and one at z = -101 gets 101, which the divide by its distance
    // turns into 1. A parallel view has no such divide, so q scales straight to 0 .. 1. The
    // caller's projection array is changed in place.
    const float q = perspective ? yon / range : 1.0f / range;
    projection[2][2] = -q;
    projection[3][2] = -q * hither;
    std::array<float, 16> out{};
    for (int r = 0; r < 4; ++r) {
        const Point3 row = worldToView.GetRow(r);
        // The host's matrix has three columns; the fourth is filled in as 0, 0, 0, 1 so that the
        // translation row carries through.
        const float m[4] = {row.x, row.y, row.z, r == 3 ? 1.0f : 0.0f};
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                out[size_t(4 * r + c)] += m[k] * projection[k][c];
    }
    return out;
}

}  // namespace

CSimulator::Preview::Preview()
{
    engine_ = nullptr;
}

CSimulator::Preview::~Preview()
{
    delete engine_;
    engine_ = nullptr;
}

CSimulator::Preview& CSimulator::Preview::Instance()
{
    // Built on the first call, so it is ready even for the initialiser of kOffered, which runs
    // while the module loads.
    static Preview instance;
    return instance;
}

// The requested width and height are ignored.
HWND CSimulator::Preview::CreateViewWindow(HWND parent, int x, int y, int, int)
{
    RegisterPreviewClass();
    if (engine_ == nullptr)
        engine_ = new VolumeVis;
    outer_ = MakePreviewWindow(parent, x, y);
    inner_ = MakePreviewWindow(outer_, x, y);
    fitted_ = RECT{};
    engine_->Init(inner_, kCameraShaderId, kLightShaderId, GetModuleHandleOfPlugin());
    return outer_;
}

BOOL CSimulator::Preview::DestroyViewWindow(HWND window)
{
    // The engine goes before the window it draws into, and the pointer is cleared so that messages
    // sent during the destruction find no engine. Destroying the outer window takes the inner one
    // with it.
    delete engine_;
    engine_ = nullptr;
    const BOOL destroyed = DestroyWindow(window);
    outer_ = nullptr;
    inner_ = nullptr;
    return destroyed;
}

void CSimulator::Preview::FitToViewport()
{
    if (outer_ == nullptr || inner_ == nullptr)
        return;
    GraphicsWindow& view = *GetCOREInterface()->GetActiveViewExp().getGW();
    const int vw = view.Width(), vh = view.Height();
    RECT client{};
    GetClientRect(outer_, &client);
    const int W = client.right - client.left, H = client.bottom - client.top;
    if (vw <= 0 || vh <= 0 || W <= 0 || H <= 0)
        return;
    RECT fit{};
    // Compares the two aspect ratios by cross-multiplying, without fractions. A view of 800 by 400
    // in a panel of 600 by 600 is the wider one: it gets the full width, a height of 300 and a top
    // edge at 150, leaving bars above and below.
    if (vh * W < vw * H) {
        const int height = vh * W / vw;
        fit = {client.left, (H - height) / 2, client.left + W, (H - height) / 2 + height};
    } else {
        const int width = vw * H / vh;
        fit = {(W - width) / 2, client.top, (W - width) / 2 + width, client.top + H};
    }
    // Measured before the move, to tell a new size from a mere shift.
    const SIZE before = ClientSize(inner_);
    MoveWindow(inner_, fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top, 0);
    fitted_ = fit;
    // Only a new size resets the engine and repaints the outer window, so redraws at an unchanged
    // size skip that work.
    if (before.cx != fit.right - fit.left || before.cy != fit.bottom - fit.top) {
        InvalidateRect(outer_, nullptr, 1);
        if (engine_)
            engine_->Reset(fit.right - fit.left, fit.bottom - fit.top);
    }
}

// Uses the engine without a check; both callers first make sure that it exists and has a device.
void CSimulator::Preview::Render()
{
    Interface& core = *GetCOREInterface();
    GraphicsWindow& view = *core.GetActiveViewExp().getGW();
    float projection[4][4];
    Matrix3 camera;
    int perspective = 0;
    float hither = 0, yon = 0;
    view.getCameraMatrix(projection, &camera, &perspective, &hither, &yon);
    const std::array<float, 16> worldToClip = WorldToClip(Inverse(camera), projection, perspective != 0, hither, yon);
    engine_->SetCamera(worldToClip.data(), camera, perspective != 0);
    engine_->Render(IsSimulatorSelected());
}

void CSimulator::Preview::Redraw()
{
    if (outer_ == nullptr || engine_ == nullptr || !engine_->HasDevice())
        return;
    // The fit comes first so that the engine renders at the current size, and the text last so
    // that the image does not cover it.
    FitToViewport();
    Render();
    DrawOverlay();
}

void CSimulator::Preview::DrawOverlay()
{
    wchar_t text[64] = L"";
    COLORREF colour = kRed;
    // The size message takes precedence over the self-illumination note; with neither state set,
    // nothing is drawn.
    if ((engine_->StateBits() & VolumeVis::kGridTooLarge) != 0) {
        std::swprintf(text, 64, L"THE GRID SIDE CANNOT EXCEED %d CELLS", int(engine_->GetMaxVolumeExtent()));
    } else if ((engine_->Toggles() & VolumeVis::kIllumMap) != 0) {
        std::wcscpy(text, L"SELF-ILLUMINATED");
        colour = kYellow;
    } else {
        return;
    }
    HDC dc = GetDC(outer_);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, 0);
    SetTextColor(dc, colour);
    TextOutW(dc, fitted_.left, fitted_.top, text, -1);
    ReleaseDC(outer_, dc);
}

LRESULT CSimulator::Preview::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Preview& preview = Instance();
    switch (message) {
    case WM_SIZE:
        // The inner window's own moves come from the fit.
        if (window == preview.outer_)
            preview.FitToViewport();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // The pair marks the window as painted; without it Windows would keep sending WM_PAINT.
        // The picture itself comes from the erase message and the redraw callback.
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND:
        // Until there is a device, the default handler fills the window with the class brush.
        if (engine_ == nullptr || !engine_->HasDevice())
            return DefWindowProcW(window, message, wParam, lParam);
        FillBlack(window);
        preview.Render();
        // Tells Windows that the background is done, so it is not erased again over the picture.
        return 1;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // The host's own handling of a click on an extended viewport (making
        // it the active one, its view menu) has no counterpart here.
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

namespace {

// The preview's programs become the module's resources, and the panel and
// its redraw callback the host's.
void RegisterWithHost(HINSTANCE module)
{
    // The shaders come before the panel, since creating its window initialises the engine with
    // their ids.
    RegisterPreviewShaders(module);
    CSimulator::Preview& preview = CSimulator::Preview::Instance();
    GetCOREInterface()->RegisterViewWindow(&preview);
    GetCOREInterface()->RegisterRedrawViewsCallback(&preview);
}

// Initialising this constant does the work at load: the comma expression first builds the
// instance, then offers the step that registers it.
const bool kOffered = (CSimulator::Preview::Instance(), OfferAttachStep(RegisterWithHost), true);

}  // namespace
