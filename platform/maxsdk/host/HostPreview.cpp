/*
 * Opens the viewport panel a plug-in offers and writes what it shows to a PNG file. Snapshot needs
 * a panel that is already open, redraws it and then reads the pixels of its innermost child
 * window. Both calls fill report on success and error on failure.
 */
#include "platform/maxsdk/host/HostPreview.h"

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/Gdi.h"
#include "platform/win/gui/Window.h"

namespace {

// The window a panel shows its picture in: its first child, down to the
// last generation.
HWND Innermost(HWND window)
{
    HWND child = nullptr;
    EnumChildWindows(
        window,
        [](HWND found, LPARAM out) {
            *reinterpret_cast<HWND*>(out) = found;
            // Zero ends the enumeration at the first child, which is the one wanted.
            return BOOL(0);
        },
        reinterpret_cast<LPARAM>(&child));
    // A window without children is its own answer, which ends the recursion.
    return child ? Innermost(child) : window;
}

}  // namespace

bool HostPreview::Open(int width, int height, std::string& report, std::string& error)
{
    // Only the first kind on offer is used, and it is asked for only when there is one.
    ViewWindow* kind = core_.ViewWindowKindCount() > 0 ? core_.GetViewWindowKind(0) : nullptr;
    if (kind == nullptr) {
        error = "no plug-in offers a viewport panel";
        return false;
    }
    if (core_.OpenViewWindow(kind, width, height) == nullptr) {
        error = "the panel could not be opened";
        return false;
    }
    core_.RedrawViews(core_.GetTime());
    report = "preview open " + std::to_string(width) + " x " + std::to_string(height);
    return true;
}

bool HostPreview::Snapshot(const std::string& path, std::string& report, std::string& error)
{
    HWND panel = core_.OpenViewWindowHandle();
    if (panel == nullptr) {
        error = "no panel to snapshot: give preview open W H first";
        return false;
    }
    // Both redraws come before the pixels are read, so the picture shows the scene at the current
    // time.
    viewport_.DrawObjects();
    core_.RedrawViews(core_.GetTime());
    const GdiPixels::View pixels = GdiPixels::OfWindow(Innermost(panel));
    if (!GdiPixels::WritePng(pixels, path)) {
        error = "cannot write " + path;
        return false;
    }
    // The size reported is that of the innermost window, which need not equal the one given to
    // Open.
    report = "preview snapshot " + path + ": " + std::to_string(pixels.width) + " x " + std::to_string(pixels.height);
    return true;
}
