#pragma once

#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/TabDialog.h"

// The "Export Particles" dialog: one particle group of the shown frame's
// groups, a frame range (empty: the whole cache sequence), a file-name
// template with its preview, and the group's channels to write. Modal over
// the host's main window; Export leaves it open, Escape and close end it.
class ExportParticlesDlg : public ITabDialogProc {
public:
    enum Control : int {
        kGroup = 1259,
        kFirst = 1229,
        kLast = 1260,
        kFileName = 1066,
        kBrowse = 1108,
        kHelp = 1263,
        kPreview = 1280,
        kChannels = 1222,
        kExport = 1206
    };
    static constexpr int kDialogId = 291;
    static const DialogTemplate& Template();

    // extender: the simulator whose frames are exported; null opens the
    // dialog empty.
    explicit ExportParticlesDlg(CSimulator::NodeExtender* extender) : extender_(extender) {}
    INT_PTR dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnInit(HWND dialog);
    void OnCommand(HWND dialog, int control, int code);
    void RefreshChannels(HWND dialog);
    void ShowPreview(HWND dialog);
    void Browse(HWND dialog);
    void Export(HWND dialog);

    CSimulator::NodeExtender* extender_;
    std::vector<std::string> groups_;
    std::vector<int> listedChannels_;
};

// Opens the dialog for the first selected node's simulator, when it is one.
void ShowExportParticlesDialog();
