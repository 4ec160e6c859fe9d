/*
 * Runs the particle export dialog and turns its controls into one ExportParticles call. OnInit
 * lists the groups of the frame the simulator currently shows, and the chosen group decides which
 * channels are listed. Edits to the file name refresh the preview, and Export reads the controls
 * afresh at each press. Two lists tie rows to data: groups_ follows the combo box and
 * listedChannels_ the list box, so each has to be rebuilt together with its control.
 */
#include "max/simulator/scripts/ExportParticlesDialog.h"

#include <cwchar>
#include <string>

#include "foundation/Utf.h"
#include "foundation/cache/KindralEnum.h"
#include "foundation/cache/KindralFrameData.h"
#include "foundation/cache/ParticleChannel.h"
#include "max/simulator/panels/CommandPanel.h"
#include "max/simulator/panels/HelpPages.h"
#include "max/simulator/run/StripFrameNumber.h"
#include "max/simulator/scripts/ParticleExport.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

struct OfferedChannel {
    int id;
    const wchar_t* name;
};
// The order here is the order of the rows in the channel list; RefreshChannels leaves out those
// the group lacks.
constexpr OfferedChannel kOffered[] = {{ParticleChannel::kPosition, L"Position"},
                                       {ParticleChannel::kVelocity, L"Velocity"},
                                       {ParticleChannel::kSize, L"Size"},
                                       {ParticleChannel::kAge, L"Age"},
                                       {ParticleChannel::kId, L"ID"}};
// kMaxChannels bounds the selection buffer in Export and has to be no smaller than the number of
// offered channels, now 5.
constexpr int kMaxChannels = 32, kMaxTemplate = 260;
constexpr int kPrtFilter = 8;

std::wstring ItemText(HWND dialog, int control)
{
    // One element more than kMaxTemplate leaves room for the terminator, so text is cut after 260
    // characters. The zero fill yields an empty string if nothing is read.
    wchar_t text[kMaxTemplate + 1] = {};
    GetDlgItemTextW(dialog, control, text, kMaxTemplate + 1);
    return text;
}

// The number in an edit; fallback when it is empty or no number.
int FrameOrDefault(HWND dialog, int control, int fallback)
{
    // Only a leading number counts: "12abc" gives 12, while "abc" converts nothing and gives the
    // fallback.
    int frame = fallback;
    const std::wstring text = ItemText(dialog, control);
    return !text.empty() && std::swscanf(text.c_str(), L"%d", &frame) == 1 ? frame : fallback;
}

}  // namespace

const DialogTemplate& ExportParticlesDlg::Template()
{
    static const DialogTemplate dialog{
        kDialogId,
        L"Export Particles",
        260,
        230,
        {{L"COMBOBOX", kGroup, L"Particle Group", 0, 7, 7, 150, 14},
         {L"EDIT", kFirst, L"", 0, 7, 40, 50, 14},
         {L"EDIT", kLast, L"", 0, 65, 40, 50, 14},
         {L"EDIT", kFileName, L"", 0, 7, 70, 200, 14},
         {L"BUTTON", kBrowse, L"...", 0, 210, 70, 20, 14},
         {L"BUTTON", kHelp, L"?", 0, 235, 7, 18, 14},
         {L"EDIT", kPreview, L"", 0, 7, 88, 246, 14},
         {L"LISTBOX", kChannels, L"Channels to export:", LBS_MULTIPLESEL, 7, 110, 150, 80},
         {L"BUTTON", kExport, L"Export", 0, 190, 200, 60, 14}}};
    return dialog;
}

// Only Escape and close end the dialog here; Export runs inside WM_COMMAND and returns to the open
// dialog.
INT_PTR ExportParticlesDlg::dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: OnInit(dialog); break;
    case WM_COMMAND: OnCommand(dialog, LOWORD(wParam), HIWORD(wParam)); break;
    case WM_KEYUP:
        if (wParam == VK_ESCAPE)
            EndDialog(dialog, IDCANCEL);
        break;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); break;
    default: break;
    }
    (void)lParam;
    return 0;
}

void ExportParticlesDlg::OnInit(HWND dialog)
{
    groups_.clear();
    KindralFrameData* frame = extender_ ? extender_->player.current : nullptr;
    HWND combo = GetDlgItem(dialog, kGroup);
    // Rows are added in the frame's order, so one index serves the combo box, groups_ and the
    // frame's own groups. RefreshChannels and Export rely on this, and a sorted combo box would
    // break it.
    for (int g = 0; frame && g < frame->GetParticleGroupCount(); ++g) {
        groups_.emplace_back(frame->GetParticleGroup(g)->GetName());
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Utf8ToWide(groups_.back()).c_str()));
    }
    if (!groups_.empty())
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
    // Setting the text makes the edit send EN_CHANGE, which reaches ShowPreview through OnCommand.
    // The preview reads groups_, so the groups are filled in before this.
    SetDlgItemTextW(dialog, kFileName, Utf8ToWide(kDefaultExportTemplate).c_str());
    EnableWindow(GetDlgItem(dialog, kExport), !groups_.empty());
    // Comes after the first group is selected, because the channel list is built from the combo
    // box's current selection.
    RefreshChannels(dialog);
}

void ExportParticlesDlg::OnCommand(HWND dialog, int control, int code)
{
    switch (control) {
    case kHelp: OpenHelpPage(dialog, "Particle Export"); break;
    case kExport: Export(dialog); break;
    case kBrowse: Browse(dialog); break;
    case kFileName:
        if (code == EN_CHANGE)
            ShowPreview(dialog);
        break;
    case kGroup:
        if (code == CBN_SELCHANGE)
            RefreshChannels(dialog);
        break;
    default: break;
    }
}

void ExportParticlesDlg::RefreshChannels(HWND dialog)
{
    HWND list = GetDlgItem(dialog, kChannels);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    listedChannels_.clear();
    // With nothing selected this is CB_ERR (-1), which GroupHasChannel rejects, so the list stays
    // empty.
    const int group = int(SendDlgItemMessageW(dialog, kGroup, CB_GETCURSEL, 0, 0));
    for (const OfferedChannel& channel : kOffered) {
        if (!extender_ || !GroupHasChannel(*extender_, group, channel.id))
            continue;
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(channel.name));
        // Appended together with the row, so that a row number from the list box leads back to a
        // channel id.
        listedChannels_.push_back(channel.id);
    }
    // All channels start out selected, and a change of group selects them all again.
    for (size_t line = 0; line < listedChannels_.size(); ++line)
        SendMessageW(list, LB_SETSEL, 1, LPARAM(line));
}

void ExportParticlesDlg::ShowPreview(HWND dialog)
{
    if (!extender_)
        return;
    const std::string fileTemplate = WideToUtf8(ItemText(dialog, kFileName));
    const char* group = groups_.empty() ? "" : groups_.front().c_str();
    // The frame is not expanded, so "$(frame)" and "#" stay visible in the preview as
    // placeholders.
    const iString preview = ExpandExportFileName(fileTemplate.c_str(), ExportMacrosOf(*extender_), group, 0, false);
    SetDlgItemTextW(dialog, kPreview, Utf8ToWide(static_cast<const char*>(preview)).c_str());
}

void ExportParticlesDlg::Browse(HWND dialog)
{
    wchar_t chosen[1024] = {};
    if (!extender_ || !BrowseCacheFile(extender_->GetSimulator(), false, chosen, kPrtFilter, dialog))
        return;
    const std::string prefix = StripFrameNumber(WideToUtf8(chosen));
    // The picked file only supplies the start of the name; the frame macro is put back so that
    // each frame gets a file of its own.
    SetDlgItemTextW(dialog, kFileName, Utf8ToWide(prefix + "$(frame).prt").c_str());
}

void ExportParticlesDlg::Export(HWND dialog)
{
    KindralFrameData* frame = extender_ ? extender_->player.current : nullptr;
    const int group = int(SendDlgItemMessageW(dialog, kGroup, CB_GETCURSEL, 0, 0));
    if (!frame || group < 0 || group >= int(groups_.size()))
        return;
    // The frame's loaded pattern is scanned for the smallest and largest cached frame, which stand
    // in for an empty or unreadable edit. With 5 to 80 on disk and only "20" typed as first,
    // frames 20 to 80 are exported.
    KindralEnum::MinMaxFrameSearch range;
    range.Scan(static_cast<const char*>(frame->loadedPattern), "ylk");
    const int first = FrameOrDefault(dialog, kFirst, range.smallestFrame);
    const int last = FrameOrDefault(dialog, kLast, range.largestFrame);
    int selected[kMaxChannels] = {};
    // A failed query returns LB_ERR (-1), in which case the loop below does not run and no channel
    // is passed on.
    const int count =
        int(SendDlgItemMessageW(dialog, kChannels, LB_GETSELITEMS, kMaxChannels, reinterpret_cast<LPARAM>(selected)));
    iArray<int> channels;
    for (int k = 0; k < count; ++k)
        if (selected[k] >= 0 && selected[k] < int(listedChannels_.size()))
            channels.Append(listedChannels_[size_t(selected[k])]);
    const std::string fileTemplate = WideToUtf8(ItemText(dialog, kFileName));
    // The group is handed over by name, because ExportParticles looks it up anew in each frame it
    // loads.
    const std::string name = groups_[size_t(group)];
    ExportParticles(*extender_, name.c_str(), fileTemplate.c_str(), first, last, channels);
}

void ShowExportParticlesDialog()
{
    Interface& core = *GetCOREInterface();
    INode* node = core.GetSelNodeCount() > 0 ? core.GetSelNode(0) : nullptr;
    CSimulator* simulator = node ? CSimulator::OfNode(node) : nullptr;
    // The extender is used only if it belongs to the selected node itself. For any other node
    // showing the simulator it is null, and the dialog opens without groups and with Export
    // disabled.
    CSimulator::NodeExtender* extender =
        simulator && simulator->GetNodeExtender().GetNode() == node ? &simulator->GetNodeExtender() : nullptr;
    ExportParticlesDlg dialog(extender);
    GetTabDialogManager()->DoModalDialog(ExportParticlesDlg::Template(), core.GetMAXHWnd(), &dialog);
}
