// The Interaction rollout and its list of the forces that act on the
// simulator, rebuilt from the scene whenever it may have changed.
#include "max/framework/SceneHelpers.h"
#include "max/simulator/panels/CommandPanel.h"
#include "platform/maxsdk/sdk/ForceField.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/win/gui/Controls.h"
#include "platform/win/gui/Dialog.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

constexpr int kForceList = 1242, kExcludeHidden = 1080;
// Scene changes after which the list may be out of date: a node deleted,
// added or created, and two more of the host's scene changes.
constexpr int kSceneChanges[] = {68, 107, 58, 61, 62};

}  // namespace

intptr_t CSimulator::InteractPanel::DlgProc(TimeValue, IParamMap2* map, HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        RefreshForceList(map);
        for (int code : kSceneChanges)
            RegisterNotification(RefreshForceLists, nullptr, code);
    } else if (message == WM_COMMAND && LOWORD(wParam) == kExcludeHidden) {
        RefreshForceList(map);
    }
    return 0;
}

void RefreshForceList(IParamMap2* map)
{
    CSimulator* simulator = SimulatorOfMap(map);
    HWND list = map && map->GetHWnd() ? GetDlgItem(map->GetHWnd(), kForceList) : nullptr;
    if (simulator == nullptr || list == nullptr)
        return;
    CSimulator::NodeExtender& extender = simulator->GetNodeExtender();
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    Tab<INode*> warps;
    const NodeFilter spaceWarps{kFilterBySuperClass, WSM_OBJECT_CLASS_ID};
    CollectSceneNodes(*GetCOREInterface(), warps, &spaceWarps);
    for (int i = 0; i < warps.Count(); ++i)
        if (extender.Interacts(warps[i]))
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(warps[i]->GetName()));
}

void RefreshForceLists(void*, NotifyInfo*)
{
    Tab<INode*> simulators;
    const NodeFilter byClass{CSimulator::kClassID.PartA(), CSimulator::kClassID.PartB()};
    CollectSceneNodes(*GetCOREInterface(), simulators, &byClass);
    for (int i = 0; i < simulators.Count(); ++i)
        if (CSimulator* simulator = CSimulator::OfNode(simulators[i]))
            if (IParamMap2* map = simulator->rollouts[CSimulator::kSlotInteraction])
                RefreshForceList(map);
}
