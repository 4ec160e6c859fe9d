// The procedures of the Grid and About rollouts, and the cache-file dialog
// of the browse buttons.
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/Utf.h"
#include "foundation/ProductVersion.h"
#include "foundation/cache/CacheFileNames.h"
#include "foundation/cache/ImporterLibraries.h"
#include "max/simulator/panels/CommandPanel.h"
#include "max/simulator/params/ParamIds.h"
#include "platform/glimra/sdk/GlimraRevision.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/gui/Dialog.h"

// The cast gives null when the block belongs to another class, and a null map or block gives null
// too, so callers need just one test before using the result.
CSimulator* SimulatorOfMap(IParamMap2* map)
{
    IParamBlock2* block = map ? map->GetParamBlock() : nullptr;
    return block ? dynamic_cast<CSimulator*>(block->GetOwner()) : nullptr;
}

namespace {

// These controls matter only to an adaptive grid; GridPanel enables or disables them together when
// its rollout is created.
constexpr ParamID kAdaptiveControls[] = {
    simpb::grid_treshold, simpb::adapt_margin, simpb::limitby, simpb::limit, simpb::nbigrid,
    simpb::maxexp, simpb::expxneg, simpb::expxpos, simpb::expyneg, simpb::expypos,
    simpb::expzneg, simpb::expzpos, simpb::usegridfitcamera, simpb::grid_fit_camera,
};

// Changes the cell size by factor when every axis can follow: an axis of
// one cell always can, any other when its new count differs and stays
// above 3.
void ChangeResolution(CSimulator& simulator, IParamMap2* map, TimeValue t, float factor)
{
    // All three axes are tested before anything is written, so one refusing axis leaves the grid
    // as it was. With factor 1.25 an axis of 100 cells gives 80 and passes, while one of 4 gives
    // 3.2, rounded to 3, and refuses the change.
    for (int axis = 0; axis < 3; ++axis) {
        const int h = simulator.GetGridCellCount(axis, t);
        const long m = std::lround(double(h) / factor);
        if (h != 1 && (m == h || m <= 3))
            return;
    }
    IParamBlock2* sim = simulator.SimPB();
    // The value must be set between Begin and Accept, which makes the change a single entry in the
    // undo list.
    theHold.Begin();
    // Only the cell size is stored; the counts computed above serve as a test and are not written.
    sim->SetValue(simpb::cellsz, t, factor * sim->GetFloat(simpb::cellsz, t));
    theHold.Accept("Kindralis resolution change");
    map->Invalidate();
}

}  // namespace

intptr_t CSimulator::GridPanel::DlgProc(TimeValue t, IParamMap2* map, HWND, UINT message, WPARAM wParam, LPARAM)
{
    CSimulator* simulator = SimulatorOfMap(map);
    if (!simulator || !simulator->SimPB())
        return 0;
    // The enabled state is set from the adaptive parameter as the dialog is created, before the
    // user can reach the controls.
    if (message == WM_INITDIALOG && map->GetMapID() == kMapGrid) {
        const BOOL adaptive = simulator->SimPB()->GetInt(simpb::adaptive, t) ? 1 : 0;
        for (ParamID id : kAdaptiveControls)
            map->Enable(id, adaptive);
    } else if (message == WM_COMMAND && (LOWORD(wParam) == 1032 || LOWORD(wParam) == 1033)) {
        // The factors are inverses, so one button takes back the other: 0.8 turns 100 cells into
        // 125, and 1.25 turns 125 into 100 again.
        ChangeResolution(*simulator, map, t, LOWORD(wParam) == 1032 ? 0.8f : 1.25f);
    }
    return 0;
}

intptr_t CSimulator::AboutPanel::DlgProc(TimeValue, IParamMap2*, HWND window, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        // The major version sits above the low 16 bits, so a revision of 0x00030005 would give 3.
        const unsigned major = GlimraUtils::getGlimraRevision() >> 16;
        const std::wstring banner = std::wstring(L"Kindralis ") + L"for " + L"3ds Max " + L"2015" + L" / Glimra " +
                                    std::to_wstring(major) + L".x";
        SetDlgItemTextW(window, 1171, banner.c_str());
        const std::string number = kProductVersion;
        // Each char is widened by itself, which is correct only while the version text is plain
        // ASCII.
        const std::wstring version =
            std::wstring(number.begin(), number.end()) + L"      Revision: " + std::to_wstring(CSimulator::kRevision);
        SetDlgItemTextW(window, 1170, version.c_str());
    } else if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, LOWORD(wParam));
    }
    return 0;
}

// Builds the filter list in the form the Windows file dialogs expect: name and pattern pairs, each
// string ended by a null, and one more null to end the list. Filters of 1 give "Kindralis
// (*.ylk)", null, "*.ylk", null, null. The nulls are part of the string, so its length must be
// kept when it is copied.
std::wstring CacheFileFilter(int filters, bool field3dLoaded, bool openvdbLoaded)
{
    std::wstring text;
    auto add = [&text](const wchar_t* name, const wchar_t* pattern) {
        text += name;
        text.push_back(L'\0');
        text += pattern;
        text.push_back(L'\0');
    };
    if (filters & 1)
        add(L"Kindralis (*.ylk)", L"*.ylk");
    // A format is offered only if the caller asks for it and its importer library is loaded; the
    // same holds for OpenVDB below.
    if ((filters & 2) && field3dLoaded)
        add(L"Field3D (*.f3d)", L"*.f3d");
    if ((filters & 4) && openvdbLoaded)
        add(L"OpenVDB (*.vdb)", L"*.vdb");
    if (filters & 8)
        add(L"Krakatoa (*.prt)", L"*.prt");
    text.push_back(L'\0');
    return text;
}

// Shows the open or save dialog and returns nonzero once a file is chosen, with its path in
// buffer. The buffer must have room for at least 255 characters.
int BrowseCacheFile(CSimulator& simulator, bool open, wchar_t* buffer, int filters, HWND owner)
{
    // The dialog reads the buffer as the initial file name, so it must start as an empty string.
    buffer[0] = 0;
    // The request keeps bare pointers to this string and to initialDir, so both have to live until
    // the dialog returns.
    const std::wstring filter = CacheFileFilter(filters, IsField3DImporterLoaded(), IsOpenVDBImporterLoaded());
    std::string folder, name;
    const std::string path = simulator.GetNodeExtender().GetCachePath(open, false);
    if (!path.empty())
        SplitPath(path, &folder, &name);
    const std::wstring initialDir = Utf8ToWide(folder);
    OPENFILENAMEW request;
    request.hwndOwner = owner;
    request.lpstrFilter = filter.c_str();
    request.lpstrFile = buffer;
    request.nMaxFile = 255;
    request.lpstrInitialDir = initialDir.empty() ? nullptr : initialDir.c_str();
    return open ? GetOpenFileNameW(&request) : GetSaveFileNameW(&request);
}
