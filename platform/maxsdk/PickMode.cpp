#include "platform/maxsdk/sdk/PickMode.h"

namespace {

PickModeCallback* waiting = nullptr;

}  // namespace

void SetPickMode(PickModeCallback* mode)
{
    ClearPickMode();
    waiting = mode;
    if (mode)
        mode->EnterMode();
}

// Forgotten before it is told, so that its exit may enter another mode.
void ClearPickMode()
{
    PickModeCallback* ended = waiting;
    waiting = nullptr;
    if (ended)
        ended->ExitMode();
}

PickModeCallback* GetCurPickMode() { return waiting; }

bool PickNode(INode* node)
{
    PickModeCallback* mode = waiting;
    if (!mode || !node || !mode->Filter(node))
        return false;
    if (mode->Pick(node) && waiting == mode)
        ClearPickMode();
    return true;
}
