// The foam's command panel: "General", the rollout of its mode, and the
// preset buttons.

#include <string>

#include "foundation/Utf.h"
#include "max/framework/ModuleHandle.h"
#include "max/objects/Foam.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "ui/framework/RegistryHelpers.h"

using P = Foam::Param;

namespace {

constexpr char kShellFolders[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// A preset holds the parameter block alone.
constexpr int kPresetRefs[] = {Foam::kBlockRef, -1};

// UpdateModeRollout indexes these rows by slot, so their order has to match the slot constants.
const struct {
    int dialog;
    const wchar_t* title;
} kModeRollouts[Foam::kModeSlots] = {
    {Foam::kFogRollout, L"Fog"},
    {Foam::kPointRollout, L"Point"},
    {Foam::kShellRollout, L"Cellular/Bubbles/Splash"},
};

// The slot of a mode's rollout; -1 for a mode that has none.
int SlotOfMode(int mode)
{
    // The first three modes share one rollout, so switching among them neither closes nor rebuilds
    // it.
    switch (mode) {
    case 0:
    case 1:
    case 2: return Foam::kShellSlot;
    case 3: return Foam::kPointSlot;
    case 4: return Foam::kFogSlot;
    default: return -1;
    }
}

}  // namespace

// The General map must be stored first, since UpdateModeRollout opens nothing without it.
void Foam::BeginEditParams(::Interface* ip, ULONG, Animatable*)
{
    if (!pblock2)
        return;
    SetCommandPanelMap(CreateCPParamMap2(kGeneralRollout, pblock2, ip, GetModuleHandleOfPlugin(), kGeneralRollout,
                                         L"General", 0, DefaultRolloutProc(), nullptr, ROLLUP_CAT_STANDARD));
    UpdateModeRollout(pblock2->GetInt(P::mode, 0));
}

// The pointers are cleared as the rollouts go, so that the next edit creates them afresh instead
// of reaching for destroyed ones.
void Foam::EndEditParams(::Interface* ip, ULONG flags, Animatable* next)
{
    CBaseComponent::EndEditParams(ip, flags, next);
    for (IParamMap2*& rollout : modeRollouts_) {
        if (rollout)
            DestroyCPParamMap2(rollout);
        rollout = nullptr;
    }
}

// Leaves at most one mode rollout open. One that is already open for the picked slot is kept as it
// stands; a mode without a slot gives -1, which matches none and closes them all.
void Foam::UpdateModeRollout(int mode)
{
    const int picked = SlotOfMode(mode);
    for (int slot = 0; slot < kModeSlots; ++slot) {
        IParamMap2*& rollout = modeRollouts_[slot];
        if (slot == picked && CommandPanelMap()) {
            if (!rollout)
                rollout =
                    CreateCPParamMap2(kModeRollouts[slot].dialog, pblock2, GetCOREInterface(),
                                      GetModuleHandleOfPlugin(), kModeRollouts[slot].dialog, kModeRollouts[slot].title,
                                      APPENDROLL_CLOSED, nullptr, nullptr, ROLLUP_CAT_STANDARD);
        } else if (rollout) {
            DestroyCPParamMap2(rollout);
            rollout = nullptr;
        }
    }
}

// The shell's Personal folder comes first, then the documents folder 3ds Max reports. With
// neither, the result is empty rather than a path starting at the root.
std::wstring Foam::TemplatesFolder()
{
    char personal[260] = "";
    WindowFramework::RegReadString(kShellFolders, "Personal", personal, sizeof personal, "");
    std::string documents = personal;
    if (documents.empty())
        documents = GetCOREInterface()->GetDocumentsFolder();
    return documents.empty() ? std::wstring() : Utf8ToWide(documents + "/Kindralis/templates");
}

void Foam::OnCommand(int control)
{
    if (control != kSavePreset && control != kLoadPreset)
        return;
    const std::wstring folder = TemplatesFolder();
    // The pointer refers into the local string, which outlives both preset calls below.
    const wchar_t* initialFolder = folder.empty() ? nullptr : folder.c_str();
    if (control == kSavePreset)
        SaveLoadPreset(this, kPresetRefs, true, L"ypr", initialFolder);
    else
        LoadPreset(initialFolder);
}

// A preset never changes which scene nodes the foam uses. A node set back
// goes through the accessor again, so only one the load changed is.
void Foam::LoadPreset(const wchar_t* folder)
{
    // The nodes are noted before the load, which overwrites the parameter block that holds them.
    struct Kept {
        ParamID id;
        INode* node;
    } kept[] = {{P::gizmo, pblock2->GetINode(P::gizmo, 0)},
                {P::liquid, pblock2->GetINode(P::liquid, 0)},
                {P::system, pblock2->GetINode(P::system, 0)}};
    SaveLoadPreset(this, kPresetRefs, false, L"ypr", folder);
    for (const Kept& k : kept)
        if (pblock2->GetINode(k.id, 0) != k.node)
            pblock2->SetValue(k.id, 0, k.node);
    // With no panel open there is nothing to redraw; the nodes have been restored either way.
    if (IParamMap2* general = CommandPanelMap()) {
        general->Invalidate();
        // A preset of another mode shows that mode's rollout.
        UpdateModeRollout(pblock2->GetInt(P::mode, 0));
        // Runs after UpdateModeRollout, so it reaches the rollouts that are open now and not one
        // just destroyed.
        for (IParamMap2* rollout : modeRollouts_)
            if (rollout)
                rollout->Invalidate();
    }
}
